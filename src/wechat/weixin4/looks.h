// WeChat 4.x's Moments window as public reports describe it, beyond its entries in the
// control table: the forms of a post's Name and how the popup looks. Reported, not
// confirmed (see controls.h on WeChat 4.x): every entry may be wrong for a given version
// and is corrected here and nowhere else. Offsets are measured at 100 % display scaling
// (96 DPI) from the "…" and scaled by the Moments window's DPI.
#pragma once

#include <array>

#include "platform/screen_capture.h"

namespace wechat::weixin4::looks {

struct PointOffset {
    long dx = 0;
    long dy = 0;
};

// A rectangle around an anchor point: its sides' offsets from it.
struct Area {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

// One pixel of a drawn control: where it lies from the anchor and its colour.
struct Sample {
    PointOffset at;
    platform::Colour colour;
};

// How the popup's like entry looks in one state: every sample within the tolerance.
struct Appearance {
    const char* key;  // for reports
    std::array<Sample, 2> samples;
};

// --- a post's Name ---
// The parts of a Name stand on lines of their own, in this order: the author (some
// versions only), the text (its own line breaks shown as spaces; empty for a post of
// pictures only, or left out with the author where the Name is only counts and time),
// the counts of pictures and videos (when it has any), the time. [M for the parts and
// their order; I for the line breaks between them]
inline constexpr char name_part_separator = '\n';
// A line that counts a post's media: the text before and after a number. [M]
struct MediaForm {
    const char* before;
    const char* after;
};
// In Simplified Chinese [M]; in English and Traditional Chinese guessed [I] (no report
// shows a Name in those languages).
inline constexpr std::array media_forms{MediaForm{"包含", "张图片"}, MediaForm{"包含", "个视频"},
                                        MediaForm{"", " photos"},   MediaForm{"", " videos"},
                                        MediaForm{"包含", "張圖片"}, MediaForm{"包含", "個影片"}};
// Times WeChat shows relative to now ("3分钟前", "昨天"): they change as time passes,
// so they never go into what identifies a post. Any other time ("2026年3月4日",
// "3月4日") is a date, which stays. [M for the Simplified Chinese forms; I for the
// English and Traditional Chinese ones]
inline constexpr std::array relative_time_marks{"刚刚", "分钟前", "小时前", "昨天", "天前",
                                                "Just now", " ago", "Yesterday",
                                                "剛剛", "分鐘前", "小時前"};

// --- the popup (not in the tree) ---
// The clicked points (the "…", the popup's entries, the send button) are entries of the
// control table (controls.cpp); what the popup looks like is here.
// The popup opens to the left of the "…", around it. [I from the reports' like and
// comment spots]
inline constexpr Area popup_around_more{-202, -20, -22, 20};
// The like entry's two appearances, read from the screen: its heart and the popup's
// ground beside it, from the "…". [1: one tool reads the like state by colour; the
// colours here are for the user's self-check capture to correct]
inline constexpr platform::Colour popup_ground = 0x4C4C4C;
inline constexpr Appearance not_liked_look{"not_liked", {{{{-185, 0}, 0xFFFFFF}, {{-130, -14}, popup_ground}}}};
inline constexpr Appearance liked_look{"liked", {{{{-185, 0}, 0xF25A5A}, {{-130, -14}, popup_ground}}}};
// How far each colour channel may differ from the table's (scaling blurs the edges).
inline constexpr int colour_tolerance = 24;

}  // namespace wechat::weixin4::looks
