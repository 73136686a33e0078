// Where WeChat 4.x's Moments "…" and its popup's entries lie at the window's display
// scaling, and whether the popup, read from the screen, shows the post liked.
#pragma once

#include <optional>
#include <string>

#include "platform/screen_capture.h"
#include "wechat/controls.h"
#include "wechat/uia.h"
#include "wechat/weixin4/looks.h"

namespace wechat::weixin4 {

using Point = uia::Point;

// A length measured at 96 DPI, at this DPI (0: unknown, taken as 96).
long at_dpi(long length, unsigned dpi);
// The point at a table offset from an anchor, at the window's DPI.
Point offset_from(Point anchor, looks::PointOffset offset, unsigned dpi);
// The rectangle of a table area around an anchor, at the window's DPI.
platform::Rect area_around(Point anchor, looks::Area area, unsigned dpi);

// A table area off an anchor's rectangle, at the window's DPI.
platform::Rect area_of(const platform::Rect& anchor, const controls::Area& area, unsigned dpi);

// Where a control with these looks is drawn in the capture's part inside `area`: the
// centre of a patch of its colour about its size at this DPI (within a third of it, and
// 2 pixels); of several such patches, the one nearest `expected`. Nothing when there is
// none: the control is not drawn there, or not as the table says.
std::optional<Point> find_by_looks(const platform::ScreenImage& screen, const platform::Rect& area,
                                   const controls::Looks& looks, unsigned dpi, Point expected);

enum class LikeLook { NotLiked, Liked, Unknown };
const char* like_look_name(LikeLook look);

// Which of the table's two appearances the screen shows for the popup of the "…" at
// `more` (Unknown: neither, or both).
LikeLook read_like_look(const platform::ScreenImage& screen, Point more, unsigned dpi);

// Writes an image as a 24-bit BMP file (for the self-check's capture); false when the
// file cannot be written.
bool save_bmp(const platform::ScreenImage& image, const std::string& path);

}  // namespace wechat::weixin4
