// What WeChat 4.x's Moments window tells without a click: a post from its Name, and the
// like state from the popup as the screen shows it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/desktop.h"
#include "platform/sim/wechat.h"
#include "wechat/weixin4/popup.h"
#include "wechat/weixin4/post_name.h"

using wechat::weixin4::parse_post_name;
using wechat::weixin4::post_key;

namespace {

struct NameCase {
    const char* name;
    std::optional<std::string> author;
    std::string text;
    std::vector<std::string> media;
    std::string time;
};

// The reported forms: with and without the author, with and without media counts, and
// Names that fit none.
TEST(PostName, TheReportedFormsGiveAuthorTextMediaAndTime) {
    const NameCase cases[] = {
        {"张伟\n周末去爬山\n3分钟前", "张伟", "周末去爬山", {}, "3分钟前"},
        {"张伟\n周末去爬山\n包含3张图片\n2小时前", "张伟", "周末去爬山", {"包含3张图片"}, "2小时前"},
        {"张伟\n\n包含1张图片\n包含1个视频\n昨天", "张伟", "", {"包含1张图片", "包含1个视频"}, "昨天"},
        {"周末去爬山\n3分钟前", std::nullopt, "周末去爬山", {}, "3分钟前"},
        {"包含2张图片\n2026年3月4日", std::nullopt, "", {"包含2张图片"}, "2026年3月4日"},
        {"\n包含2张图片\n刚刚", std::nullopt, "", {"包含2张图片"}, "刚刚"},
        // A text that merely looks like a count is the text.
        {"张伟\n包含很多张图片\n刚刚", "张伟", "包含很多张图片", {}, "刚刚"},
        // English and Traditional Chinese (the table's guesses).
        {"Anna\nHiking\n3 photos\n2 hrs ago", "Anna", "Hiking", {"3 photos"}, "2 hrs ago"},
        {"Anna\nmany photos\nJust now", "Anna", "many photos", {}, "Just now"},
        {"張偉\n爬山\n包含2張圖片\n包含1個影片\n3分鐘前", "張偉", "爬山", {"包含2張圖片", "包含1個影片"}, "3分鐘前"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto post = parse_post_name(c.name);
        ASSERT_TRUE(post.has_value());
        EXPECT_EQ(post->author, c.author);
        EXPECT_EQ(post->text, c.text);
        EXPECT_EQ(post->media, c.media);
        EXPECT_EQ(post->time, c.time);
    }
    for (const char* unfit : {"", "只有一行", "作者\n正文\n", "作者\n正文\n多出的一行\n刚刚", "\n正文\n刚刚"}) {
        SCOPED_TRACE(unfit);
        EXPECT_FALSE(parse_post_name(unfit).has_value());
    }
}

// A post stays the same post as its relative time moves on; a date is part of it.
TEST(PostName, TheKeyIgnoresRelativeTimesAndKeepsDates) {
    const auto key = [](const char* name) { return post_key(*parse_post_name(name)); };
    EXPECT_EQ(key("张伟\n爬山\n3分钟前"), key("张伟\n爬山\n2小时前"));
    EXPECT_EQ(key("张伟\n爬山\n昨天"), key("张伟\n爬山\n5天前"));
    EXPECT_NE(key("张伟\n爬山\n3月4日"), key("张伟\n爬山\n3月5日"));
    EXPECT_NE(key("张伟\n爬山\n刚刚"), key("李四\n爬山\n刚刚"));
    EXPECT_NE(key("张伟\n爬山\n刚刚"), key("张伟\n爬山\n包含1张图片\n刚刚"));
    EXPECT_EQ(key("Anna\nHiking\n3 mins ago"), key("Anna\nHiking\nYesterday"));
    EXPECT_EQ(key("張偉\n爬山\n剛剛"), key("張偉\n爬山\n2小時前"));
    // The author's place is kept: no author and text never run together.
    EXPECT_NE(key("张伟\n爬山\n刚刚"), key("张伟爬山\n刚刚"));
}

// The simulated popup, drawn at each scaling in either look, is read back from the
// screen-capture service with the table's samples scaled to the window's DPI; a screen
// that shows something else reads as neither.
TEST(LikeLook, ThePopupIsReadFromTheScreenAtEveryScaling) {
    using wechat::weixin4::LikeLook;
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (const bool liked : {false, true}) {
            SCOPED_TRACE(std::to_string(scale) + (liked ? " liked" : " not liked"));
            platform::VirtualClock clock;
            platform::sim::Desktop desktop(clock);
            nlohmann::json scenario = {
                {"instances",
                 {{{"image_name", "Weixin.exe"},
                   {"scale", scale},
                   {"moments", {{{"nickname", "甲"}, {"text", "一"}, {"liked", liked}}}}}}}};
            platform::sim::build_desktop(desktop, platform::sim::parse_scenario(scenario));
            std::lock_guard lock(desktop.mutex());
            // The 4.x main window's Moments button opens the window; the post's "…"
            // shows under the pointer and opens the popup.
            const auto* weixin = platform::sim::wechat_instance(desktop, 1004);
            ASSERT_NE(weixin, nullptr);
            desktop.move_pointer(227, 80 + 70 + 3 * 50 + 17);
            desktop.click();
            auto moments = desktop.windows().list().front();
            ASSERT_EQ(moments.title, "朋友圈");
            const auto list = desktop.window(moments.handle)->root->children.at(1);
            const auto post = list->children.at(0)->info.rect;
            const long more_x = post.right - std::lround(44 * scale), more_y = post.bottom - std::lround(15 * scale);
            desktop.move_pointer(post.center_x(), post.center_y());
            desktop.move_pointer(more_x, more_y);
            desktop.click();
            const unsigned dpi = static_cast<unsigned>(std::lround(96 * scale));
            const auto area = wechat::weixin4::area_around({more_x, more_y}, wechat::weixin4::looks::popup_around_more, dpi);
            const auto screen = desktop.screen_capture().capture(area);
            ASSERT_TRUE(screen.has_value());
            EXPECT_EQ(wechat::weixin4::read_like_look(*screen, {more_x, more_y}, dpi),
                      liked ? LikeLook::Liked : LikeLook::NotLiked);
            // Read a post's height away, the samples fall on the window's ground.
            EXPECT_EQ(wechat::weixin4::read_like_look(*screen, {more_x, more_y - std::lround(100 * scale)}, dpi),
                      LikeLook::Unknown);
        }
    }
}

TEST(Weixin4MomentsScenario, BadKeysAreRefusedNamingTheField) {
    const struct {
        nlohmann::json instance;
        const char* message;
    } cases[] = {
        {{{"name_form", "author_only"}}, "instances[0].name_form: expected \"author_text_time\" or \"text_time\""},
        {{{"popup_in_tree", "yes"}}, "instances[0].popup_in_tree: expected true or false"},
        {{{"capture", 0}}, "instances[0].capture: expected true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            platform::sim::parse_scenario({{"instances", {c.instance}}});
            ADD_FAILURE() << "accepted";
        } catch (const platform::sim::ScenarioError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
