// The simulated WeChat 4.x Moments window as the second gathering of reports describes
// it, driven only through the desktop's input, automation and screen services on the
// virtual clock: a virtualized list that only the wheel scrolls, a "…" and a send button
// drawn where the scenario moves them, Moments inside the main window, and the Names in
// each UI language.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/wechat.h"

using namespace platform;
using namespace platform::sim;
using nlohmann::json;

namespace {

constexpr const char* moments_class = "Qt51514QWindowIcon";
constexpr Colour more_ground = 0x5B6B8C;  // the model's "…"
constexpr Colour send_green = 0x07C160;

json posts(int count, int comments_every = 0) {
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        json post = {{"nickname", "友" + std::to_string(i)}, {"text", std::string(20 + 20 * (i % 3), 'x')}};
        if (comments_every > 0 && i % comments_every == 0) post["comments"] = 2;
        list.push_back(post);
    }
    return list;
}

struct Weixin4MomentsSim : ::testing::Test {
    VirtualClock clock;
    std::unique_ptr<Desktop> desktop_holder;
    WeChatInstance* instance = nullptr;

    Desktop& desktop() { return *desktop_holder; }
    Automation& automation() { return desktop().automation(); }

    void start(json extra) {
        json weixin = {{"image_name", "Weixin.exe"}, {"moments", posts(20)}};
        weixin.update(extra);
        desktop_holder = std::make_unique<Desktop>(clock);
        build_desktop(desktop(), parse_scenario({{"instances", json::array({weixin})}}));
        for (const auto& process : desktop().processes().list())
            if (auto* found = wechat_instance(desktop(), process.pid)) instance = found;
        ASSERT_TRUE(instance);
        desktop().bring_to_front(instance->main_window);
    }

    ElementRef find(const std::function<bool(const ElementInfo&)>& test, ElementRef scope = nullptr) {
        std::function<ElementRef(const ElementRef&)> walk = [&](const ElementRef& e) -> ElementRef {
            for (const auto& child : automation().children_with_info(e)) {
                if (test(child.info)) return child.element;
                if (auto found = walk(child.element)) return found;
            }
            return nullptr;
        };
        return walk(scope ? scope : automation().root());
    }
    void click_at(long x, long y) {
        desktop().move_pointer(x, y);
        desktop().click();
    }
    void click(const ElementRef& e) {
        ASSERT_TRUE(e);
        const auto rect = automation().info(e).rect;
        click_at(rect.center_x(), rect.center_y());
    }
    // The navigation button that opens Moments, by its Name in the instance's language
    // or, where the main window's model shows Simplified Chinese, by that.
    void open_moments(const std::string& button = "朋友圈") {
        auto found = find([&](const ElementInfo& i) { return i.control_type == ControlType::Button && i.name == button; });
        if (!found)
            found = find([](const ElementInfo& i) { return i.control_type == ControlType::Button && i.name == "朋友圈"; });
        click(found);
    }
    ElementRef window(const std::string& title = "朋友圈") {
        return find([&](const ElementInfo& i) {
            return i.control_type == ControlType::Window && i.class_name == moments_class && i.name == title;
        });
    }
    ElementRef list() {
        return find([](const ElementInfo& i) { return i.automation_id == "sns_list"; });
    }
    std::vector<ChildElement> rows() { return automation().children_with_info(list()); }
    Rect list_rect() { return automation().info(list()).rect; }
    void wheel_over_list(int notches) {
        const Rect r = list_rect();
        desktop().move_pointer(r.center_x(), r.center_y());
        desktop().wheel(notches);
    }
    json report() { return desktop().instance_report(instance->pid); }
};

}  // namespace

// Only the posts on screen are in the tree, at most visible_rows of them.
TEST_F(Weixin4MomentsSim, OnlyThePostsOnScreenAreInTheTreeAtMostVisibleRows) {
    for (const int visible : {9, 3}) {
        SCOPED_TRACE(visible);
        start({{"visible_rows", visible}});
        open_moments();
        for (const int notches : {0, -2, -7}) {
            wheel_over_list(notches);
            const Rect view = list_rect();
            const auto shown = rows();
            ASSERT_FALSE(shown.empty());
            EXPECT_LE(shown.size(), static_cast<size_t>(visible));
            for (const auto& row : shown) {
                EXPECT_LT(row.info.rect.top, view.bottom);
                EXPECT_GT(row.info.rect.bottom, view.top);
                EXPECT_FALSE(row.info.offscreen);
            }
        }
        if (visible == 3) {
            EXPECT_EQ(rows().size(), 3u);
        }
    }
}

// A post keeps its element while it stays on screen; scrolled out, it has gone, and it
// comes back as a new one.
TEST_F(Weixin4MomentsSim, APostScrolledOutAndBackIsANewElement) {
    start(json::object());
    open_moments();
    const ElementRef first = rows().front().element;
    const std::string first_name = rows().front().info.name;
    wheel_over_list(-1);  // 57 pixels: the first post is still partly on screen
    EXPECT_EQ(rows().front().element, first);
    wheel_over_list(-8);
    EXPECT_THROW(automation().info(first), ElementGone);
    wheel_over_list(9);
    ASSERT_EQ(rows().front().info.name, first_name);
    EXPECT_NE(rows().front().element, first);
}

// Keys do not scroll the list (Down used to), nor a wheel turn beside it.
TEST_F(Weixin4MomentsSim, OnlyAWheelTurnOverTheListScrollsIt) {
    start(json::object());
    open_moments();
    const Rect before = rows().front().info.rect;
    desktop().press(Key::Down);
    desktop().move_pointer(list_rect().left - 5, list_rect().top + 5);
    desktop().wheel(-3);
    EXPECT_EQ(rows().front().info.rect, before);
    wheel_over_list(-1);
    EXPECT_EQ(rows().front().info.rect.top, before.top - 57);
}

// With the list focused (as it is when the window comes up), Home, End and PageDown
// scroll it.
TEST_F(Weixin4MomentsSim, HomeEndAndPageDownScrollTheFocusedList) {
    start(json::object());
    open_moments();
    const Rect view = list_rect();
    const Rect top = rows().front().info.rect;
    desktop().press(Key::PageDown);
    // A page on: the post that was at the page's bottom edge now starts above the top.
    EXPECT_LE(rows().front().info.rect.top, view.top);
    EXPECT_NE(rows().front().info.rect, top);
    desktop().press(Key::End);
    EXPECT_EQ(rows().back().info.rect.bottom, view.bottom);
    EXPECT_EQ(rows().back().info.name.substr(0, rows().back().info.name.find('\n')), "友19");
    desktop().press(Key::Home);
    EXPECT_EQ(rows().front().info.rect, top);
}

// The "…" is drawn off its post's own part by the scenario's offset, and further down on
// a post with comments, whose comments lie below it; the send button by its offset.
TEST_F(Weixin4MomentsSim, TheMoreAndTheSendButtonAreDrawnWhereTheScenarioMovesThem) {
    struct Case {
        double scale;
        int comments;
        json more_offset;
        long shift;
    };
    for (const Case& c : {Case{1.0, 0, {0, 0}, 0}, Case{1.0, 0, {8, -4}, 20}, Case{1.5, 2, {8, -4}, 20},
                          Case{1.0, 2, {-6, 3}, 0}}) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.comments << " " << c.more_offset << " " << c.shift);
        json feed = posts(3);
        feed[0]["comments"] = c.comments;
        start({{"scale", c.scale}, {"moments", feed}, {"more_offset", c.more_offset}, {"send_offset", {-10, 6}},
               {"comment_shift", c.shift}});
        open_moments();
        const Rect post = rows().front().info.rect;
        const auto at = [&](long length) { return std::lround(length * c.scale); };
        const long own_bottom = post.bottom - (c.comments > 0 ? at(16 + 24 * c.comments) : 0);
        const long x = post.right + at(-44 + c.more_offset[0].get<long>());
        const long y = own_bottom + at(-15 + c.more_offset[1].get<long>() + (c.comments > 0 ? c.shift : 0));
        desktop().move_pointer(post.center_x(), post.center_y());
        EXPECT_EQ(desktop().colour_at(x - at(8), y), more_ground);  // beside its dots
        // Not drawn while the pointer is elsewhere.
        desktop().move_pointer(post.center_x(), post.bottom + 5);
        EXPECT_NE(desktop().colour_at(x - at(8), y), more_ground);
        desktop().move_pointer(post.center_x(), post.center_y());
        click_at(x, y);
        click_at(x + at(-67), y);  // the popup's comment entry
        const long send_x = post.right + at(-70 - 10), send_y = post.bottom + at(-42 + 6);
        EXPECT_EQ(desktop().colour_at(send_x - at(25), send_y), send_green);
        EXPECT_EQ(report()["missed_clicks"], json::array());
    }
}

// Inside the main window, Moments is a Chromium child window: no Moments window, no
// list of posts in the tree.
TEST_F(Weixin4MomentsSim, MomentsInTheMainWindowHasNoListOfPosts) {
    start({{"moments_in_main", true}});
    open_moments();
    clock.sleep_for(3);
    EXPECT_FALSE(window());
    EXPECT_FALSE(list());
    const auto pane = find([](const ElementInfo& i) { return i.class_name == "Chrome_RenderWidgetHostHWND"; });
    ASSERT_TRUE(pane);
    EXPECT_EQ(desktop().owner_of(std::static_pointer_cast<Node>(pane)), instance->pid);
}

// Every Name the window shows in the instance's language: its title, the popup's entries
// in the tree, the send button, the time words of the posts' Names.
TEST_F(Weixin4MomentsSim, TheNamesAreInTheInstancesLanguage) {
    struct Case {
        const char* language;
        const char* title;
        const char* like;
        const char* comment;
        const char* send;
        const char* age;  // of the first post, 47 minutes old
    };
    for (const Case& c : {Case{"zh-CN", "朋友圈", "赞", "评论", "发送", "47分钟前"},
                          Case{"en", "Moments", "Like", "Comment", "Send", "47 mins ago"},
                          Case{"zh-TW", "朋友圈", "讚", "留言", "傳送", "47分鐘前"}}) {
        SCOPED_TRACE(c.language);
        start({{"language", c.language}, {"popup_in_tree", true}});
        open_moments(c.title);
        ASSERT_TRUE(window(c.title));
        const auto first = rows().front().info;
        EXPECT_TRUE(first.name.ends_with(std::string("\n") + c.age)) << first.name;
        desktop().move_pointer(first.rect.center_x(), first.rect.center_y());
        click_at(first.rect.right - std::lround(44.0), first.rect.bottom - 15);
        const auto by_name = [&](const char* name) {
            return find([&](const ElementInfo& i) { return i.control_type == ControlType::Button && i.name == name; });
        };
        EXPECT_TRUE(by_name(c.like));
        click(by_name(c.comment));
        EXPECT_TRUE(by_name(c.send));
    }
}

TEST_F(Weixin4MomentsSim, TheNewKeysRefuseValuesOfTheWrongKind) {
    for (const json& bad : {json{{"visible_rows", 0}}, json{{"language", "fr"}}, json{{"more_offset", {1}}},
                            json{{"send_offset", {1, "2"}}}, json{{"comment_shift", 1.5}},
                            json{{"moments_in_main", "yes"}}}) {
        SCOPED_TRACE(bad.dump());
        json weixin = {{"image_name", "Weixin.exe"}};
        weixin.update(bad);
        EXPECT_THROW(parse_scenario({{"instances", json::array({weixin})}}), ScenarioError);
    }
    EXPECT_THROW(parse_scenario({{"instances", json::array({{{"moments", {{{"nickname", "a"}, {"comments", -1}}}}}})}}),
                 ScenarioError);
}
