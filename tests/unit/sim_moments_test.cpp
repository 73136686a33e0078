// The simulated Moments window, driven as the tasks drive it: through the pointer, the
// keys and the wheel of the Desktop, and read through the Automation service.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/desktop.h"
#include "platform/sim/wechat.h"
#include "platform/sim/wechat_moments.h"

using namespace platform;
using namespace platform::sim;

namespace {

// A text that makes a post exactly `lines` lines tall.
std::string text_of_lines(int lines) { return std::string(static_cast<size_t>(lines) * moments::chars_per_line, 'x'); }

struct MomentsFixture : ::testing::Test {
    VirtualClock clock;
    Desktop desktop{clock};
    Automation& automation = desktop.automation();
    std::shared_ptr<WeChatInstance> instance = std::make_shared<WeChatInstance>();

    void SetUp() override {
        instance->pid = desktop.add_process("WeChat.exe");
        desktop.process(instance->pid)->model = instance;
    }
    void add_posts(int count, int lines = 1) {
        for (int i = 0; i < count; ++i)
            instance->setup.moments.push_back({"友" + std::to_string(i), text_of_lines(lines), false, 0});
    }
    void open() { open_moments_window(desktop, *instance); }

    ElementRef find(const ElementRef& scope, ControlType type, const std::string& name) {
        return automation.find_first(scope, Condition{type, name, std::nullopt});
    }
    ElementRef window() {
        return automation.find_first(automation.root(),
                                     Condition{ControlType::Window, "朋友圈", std::string("WeChatMainWndForPC")});
    }
    ElementRef list() { return find(window(), ControlType::List, "朋友圈"); }
    std::vector<ElementRef> children(const ElementRef& parent) {
        std::vector<ElementRef> result;
        for (auto child = automation.first_child(parent); child; child = automation.next_sibling(child))
            result.push_back(child);
        return result;
    }
    std::vector<std::string> post_names() {
        std::vector<std::string> names;
        for (const auto& post : children(list())) names.push_back(automation.info(post).name);
        return names;
    }
    Rect rect(const ElementRef& element) { return automation.info(element).rect; }
    void click(const ElementRef& element) {
        const Rect r = rect(element);
        desktop.move_pointer(r.center_x(), r.center_y());
        desktop.click();
    }
    ElementRef comment_button(size_t child) { return find(children(list()).at(child), ControlType::Button, "评论"); }
    void maximize() { automation.maximize_window(window()); }
    nlohmann::json likes() { return desktop.instance_report(instance->pid)["likes"]; }
};

}  // namespace

TEST_F(MomentsFixture, OpensOnTopWithTheNewestPostsFirst) {
    instance->setup.moments = {{"张伟", "周末去爬山", false, 0}, {"李明", "今天的晚霞", true, 0}};
    const WindowHandle main_window =
        desktop.add_window(instance->pid, make_node(ControlType::Window, "微信", {0, 0, 800, 600}, "WeChatMainWndForPC"));
    open();

    const auto windows = desktop.windows().list();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().title, "朋友圈");
    EXPECT_EQ(windows.front().class_name, "WeChatMainWndForPC");
    EXPECT_EQ(windows.front().owner_pid, instance->pid);
    EXPECT_EQ(post_names(), (std::vector<std::string>{"张伟:周末去爬山", "李明:今天的晚霞"}));
    const Rect button = rect(comment_button(0));
    const Rect post = rect(children(list())[0]);
    EXPECT_GT(button.right, button.left);
    EXPECT_GT(button.bottom, button.top);
    EXPECT_TRUE(post.contains(button.left, button.top));
    EXPECT_EQ(desktop.focus(), std::dynamic_pointer_cast<Node>(window()));

    // Opening again only brings the open window to the front.
    desktop.bring_to_front(main_window);
    open();
    EXPECT_EQ(desktop.windows().list().front().title, "朋友圈");
    EXPECT_EQ(desktop.windows_of(instance->pid).size(), 2u);
}

TEST_F(MomentsFixture, MaximisingTakesTheScreenAndLaysTheListOut) {
    add_posts(3);
    open();
    maximize();
    EXPECT_EQ(rect(window()), desktop.screen());
    EXPECT_EQ(rect(list()), (Rect{0, moments::title_height, 1920, 1080}));
    const Rect first = rect(children(list())[0]);
    EXPECT_EQ(first.top, moments::title_height);
    EXPECT_EQ(first.bottom - first.top, moments::post_height(text_of_lines(1)));
    EXPECT_EQ(rect(comment_button(0)).bottom, first.bottom - moments::button_bottom_inset);
}

TEST_F(MomentsFixture, OnlyPostsNearTheViewAreInTheTree) {
    add_posts(50);
    open();
    maximize();
    auto names = post_names();
    EXPECT_LT(names.size(), 10u);
    EXPECT_EQ(names.front(), "友0:" + text_of_lines(1));
    const ElementRef first_post = children(list())[0];

    for (int i = 0; i < 10; ++i) desktop.press(Key::Down);
    names = post_names();
    EXPECT_NE(names.front(), "友0:" + text_of_lines(1));
    EXPECT_LT(names.size(), 10u);
    EXPECT_THROW(automation.info(first_post), ElementGone);
}

TEST_F(MomentsFixture, DownAndTheWheelScrollByTheirSteps) {
    add_posts(20);
    open();
    maximize();
    const long top = rect(children(list())[0]).top;
    desktop.press(Key::Down);
    EXPECT_EQ(rect(children(list())[0]).top, top - moments::down_scroll);

    // The wheel scrolls what lies under the pointer: the list, where the last click was.
    click(comment_button(0));
    desktop.press(Key::Escape);
    desktop.wheel(-3);
    EXPECT_EQ(rect(children(list())[0]).top, top - moments::down_scroll - 3 * moments::notch_scroll);
    desktop.wheel(50);
    EXPECT_EQ(rect(children(list())[0]).top, top);

    // Over the title strip the wheel does nothing.
    desktop.move_pointer(100, 20);
    desktop.wheel(-5);
    EXPECT_EQ(rect(children(list())[0]).top, top);
}

TEST_F(MomentsFixture, ScrollingStopsAtTheEndOfTheList) {
    add_posts(8);
    open();
    maximize();
    for (int i = 0; i < 100; ++i) desktop.press(Key::Down);
    const auto posts = children(list());
    EXPECT_EQ(automation.info(posts.back()).name, "友7:" + text_of_lines(1));
    EXPECT_EQ(rect(posts.back()).bottom, 1080);
}

TEST_F(MomentsFixture, AScrolledAwayFirstPostHasItsCommentButtonInTheTopStrip) {
    add_posts(10);
    open();
    maximize();
    // Each post is 220 pixels tall; two Down presses leave the first post's bottom 20
    // pixels below the list's top, its comment button above the screen's top 50 pixels.
    desktop.press(Key::Down);
    desktop.press(Key::Down);
    const auto posts = children(list());
    EXPECT_EQ(automation.info(posts[0]).name, "友0:" + text_of_lines(1));
    EXPECT_LE(rect(comment_button(0)).top, 50);
    EXPECT_GT(rect(comment_button(1)).top, 50);
    EXPECT_TRUE(automation.info(comment_button(0)).offscreen);
}

TEST_F(MomentsFixture, ATallPostPutsTheNextCommentButtonBelowTheWindow) {
    instance->setup.moments = {{"长文", text_of_lines(40), false, 0}, {"短文", "x", false, 0}};
    open();
    maximize();
    EXPECT_GE(rect(comment_button(1)).bottom, rect(window()).bottom);
    // A click there misses the post.
    click(comment_button(1));
    EXPECT_EQ(find(window(), ControlType::Button, "赞"), nullptr);
}

TEST_F(MomentsFixture, TheActionMenuLikesAndRecognisesALikedPost) {
    instance->setup.moments = {{"张伟", "周末去爬山", false, 0}, {"李明", "今天的晚霞", true, 0}};
    open();
    maximize();

    click(comment_button(0));
    const auto like = find(window(), ControlType::Button, "赞");
    ASSERT_NE(like, nullptr);
    EXPECT_EQ(find(window(), ControlType::Button, "取消"), nullptr);
    // The menu's comment entry is the first Button "评论" in the window.
    const auto first_comment = find(window(), ControlType::Button, "评论");
    EXPECT_NE(first_comment, comment_button(0));
    EXPECT_EQ(automation.parent(first_comment), automation.parent(like));

    click(like);
    EXPECT_EQ(likes(), nlohmann::json::array({"张伟"}));
    EXPECT_EQ(find(window(), ControlType::Button, "赞"), nullptr);

    // Both posts are now liked: the menu offers "取消", and Escape closes it.
    for (size_t post : {0u, 1u}) {
        click(comment_button(post));
        EXPECT_NE(find(window(), ControlType::Button, "取消"), nullptr);
        EXPECT_EQ(find(window(), ControlType::Button, "赞"), nullptr);
        desktop.press(Key::Escape);
        EXPECT_EQ(find(window(), ControlType::Button, "取消"), nullptr);
    }
    EXPECT_EQ(likes(), nlohmann::json::array({"张伟"}));
}

TEST_F(MomentsFixture, TheCommentBoxPastesTheClipboardAndSends) {
    instance->setup.moments = {{"张伟", "周末去爬山", false, 0}};
    open();
    maximize();
    click(comment_button(0));
    click(find(window(), ControlType::Button, "评论"));
    EXPECT_EQ(find(window(), ControlType::Button, "赞"), nullptr);  // the menu gave way to the box
    const auto edit = find(window(), ControlType::Edit, "评论");
    ASSERT_NE(edit, nullptr);
    click(edit);
    EXPECT_EQ(automation.focused(), edit);

    desktop.clipboard_text = "真美";
    desktop.press(Key::CtrlV);
    click(find(window(), ControlType::Button, "发送"));
    EXPECT_EQ(desktop.instance_report(instance->pid)["comments"],
              nlohmann::json::parse(R"([{"on": "张伟", "text": "真美"}])"));
    EXPECT_EQ(find(window(), ControlType::Edit, "评论"), nullptr);
    // The focus is back in the window, so Down scrolls again.
    EXPECT_EQ(automation.focused(), window());
}

TEST_F(MomentsFixture, AnEmptyCommentIsNotSent) {
    instance->setup.moments = {{"张伟", "周末去爬山", false, 0}};
    open();
    click(comment_button(0));
    click(find(window(), ControlType::Button, "评论"));
    click(find(window(), ControlType::Edit, "评论"));
    desktop.clipboard_text = "先写后删";
    desktop.press(Key::CtrlV);
    desktop.press(Key::CtrlA);
    desktop.press(Key::Delete);
    click(find(window(), ControlType::Button, "发送"));
    EXPECT_TRUE(desktop.instance_report(instance->pid)["comments"].empty());
    EXPECT_NE(find(window(), ControlType::Edit, "评论"), nullptr);
}

TEST_F(MomentsFixture, CloseEndsTheWindowAndLikesStay) {
    instance->setup.moments = {{"张伟", "周末去爬山", false, 0}};
    open();
    click(comment_button(0));
    click(find(window(), ControlType::Button, "赞"));
    click(find(window(), ControlType::Button, "关闭"));
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(desktop.windows_of(instance->pid).empty());

    open();
    click(comment_button(0));
    EXPECT_NE(find(window(), ControlType::Button, "取消"), nullptr);
}

TEST_F(MomentsFixture, ArrivalsShowAtTheTopOnceTheirTimeHasPassed) {
    instance->setup.moments = {{"旧", "old", true, 0}};
    instance->setup.arrivals = {{"早", "a", false, 60}, {"晚", "b", false, 120}};
    open();
    EXPECT_EQ(post_names(), (std::vector<std::string>{"旧:old"}));
    click(find(window(), ControlType::Button, "关闭"));

    clock.sleep_for(60);
    open();
    EXPECT_EQ(post_names(), (std::vector<std::string>{"早:a", "旧:old"}));
    click(find(window(), ControlType::Button, "关闭"));

    clock.sleep_for(100);
    open();
    EXPECT_EQ(post_names(), (std::vector<std::string>{"晚:b", "早:a", "旧:old"}));
}

struct FaultCase {
    const char* fault;
    ControlType type;
    const char* name;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

class MomentsFaults : public MomentsFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MomentsFaults, TheFaultTakesAwayItsControl) {
    instance->setup.moments = {{"张伟", "周末去爬山", false, 0}};
    instance->setup.faults = {{GetParam().fault, true}};
    open();
    ASSERT_NE(window(), nullptr);
    if (auto posts = find(window(), ControlType::List, "朋友圈"))
        click(find(automation.first_child(posts), ControlType::Button, "评论"));
    EXPECT_EQ(find(window(), GetParam().type, GetParam().name), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Faults, MomentsFaults,
                         ::testing::Values(FaultCase{"moments_list_missing", ControlType::List, "朋友圈"},
                                           FaultCase{"like_button_missing", ControlType::Button, "赞"},
                                           FaultCase{"close_button_missing", ControlType::Button, "关闭"}),
                         [](const auto& info) { return std::string(info.param.fault); });

TEST_F(MomentsFixture, AMissingWindowFaultOpensNothing) {
    instance->setup.faults = {{"moments_window_missing", true}};
    open();
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(desktop.windows_of(instance->pid).empty());
}

TEST_F(MomentsFixture, TheFeedLoadsOlderPostsAtItsEnd) {
    add_posts(6);
    instance->setup.older_posts = 25;
    instance->setup.contacts = {{"安娜", "A", "", "安娜", "", ""}, {"白露", "B", "", "白露", "", ""}};
    open();
    maximize();
    auto last_name = [&] { return automation.info(children(list()).back()).name; };
    EXPECT_EQ(last_name(), "友5:" + text_of_lines(1));

    for (int i = 0; i < 300; ++i) desktop.press(Key::Down);
    EXPECT_EQ(last_name(), "安娜:往期动态25");  // all 25 loaded, the posters taken in turn
    click(comment_button(children(list()).size() - 1));
    EXPECT_NE(find(window(), ControlType::Button, "赞"), nullptr);
}

TEST(MomentsScenario, OlderPostsAreAWholeNumberNotBelowZero) {
    EXPECT_EQ(parse_scenario(nlohmann::json::parse(R"({"instances": [{"older_posts": 40}]})")).instances[0].older_posts,
              40);
    EXPECT_EQ(parse_scenario(nlohmann::json::parse(R"({"instances": [{}]})")).instances[0].older_posts, 0);
    for (const char* bad : {R"({"instances": [{"older_posts": -1}]})", R"({"instances": [{"older_posts": 1.5}]})",
                            R"({"instances": [{"older_posts": "9"}]})"})
        EXPECT_THROW(parse_scenario(nlohmann::json::parse(bad)), ScenarioError) << bad;
}

// A post's Name may hold no ":" at all; a post may show no comment button; a text's lines
// each wrap on their own.
TEST_F(MomentsFixture, PostsWithANameOfTheirOwnWithoutACommentButtonOrOfManyLines) {
    PostSpec plain("张伟", "周末");
    plain.name = "张伟的动态";
    PostSpec buttonless("李明", "晚霞");
    buttonless.comment_button = false;
    const std::string long_line(45, 'x');
    instance->setup.moments = {plain, buttonless, {"王芳", "一\n二\n" + long_line}};
    open();
    maximize();
    EXPECT_EQ(post_names(), (std::vector<std::string>{"张伟的动态", "李明:晚霞", "王芳:一\n二\n" + long_line}));
    EXPECT_NE(comment_button(0), nullptr);
    EXPECT_EQ(comment_button(1), nullptr);
    EXPECT_EQ(moments::text_lines("一\n二\n" + long_line), 5);  // 1 + 1 + 3
    const Rect third = rect(children(list()).at(2));
    EXPECT_EQ(third.bottom - third.top, moments::post_height("一\n二\n" + long_line));
    EXPECT_EQ(moments::text_lines(""), 1);
    EXPECT_EQ(moments::text_lines("a\n"), 2);
}

// recreate_elements: closing the action menu draws the posts anew; held posts have gone.
TEST_F(MomentsFixture, RecreatedPostsLeaveHeldOnesGone) {
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "recreated" : "kept");
        instance = std::make_shared<WeChatInstance>();
        SetUp();
        instance->setup.recreate_elements = recreate;
        add_posts(3);
        open();
        maximize();
        const auto held = children(list()).at(1);
        click(comment_button(0));
        desktop.press(Key::Escape);
        if (recreate)
            EXPECT_THROW(automation.info(held), ElementGone);
        else
            EXPECT_EQ(automation.info(held).name, automation.info(children(list()).at(1)).name);
        EXPECT_EQ(post_names().size(), 3u);
        click(find(window(), ControlType::Button, "关闭"));
    }
}

// Down and the wheel can leave the top post's comment button partly under the title
// strip (its top between 51 and 69 once maximised), where the step's rule of the top
// 50 pixels does not take it for scrolled away.
TEST_F(MomentsFixture, DownAndTheWheelCanLeaveAButtonPartlyUnderTheStrip) {
    add_posts(30);
    open();
    maximize();
    std::set<long> tops;
    for (int downs = 0; downs < 4; ++downs) {
        for (int notches = 0; notches < 6; ++notches) {
            drag_moments_scrollbar(desktop, *instance, -100000);  // back to the top
            for (int i = 0; i < downs; ++i) desktop.press(Key::Down);
            desktop.move_pointer(960, 600);
            desktop.wheel(-notches);
            for (const auto& post : children(list())) {
                const long top = rect(find(post, ControlType::Button, "评论")).top;
                if (top > 50 && top < 70) tops.insert(top);
            }
        }
    }
    EXPECT_GE(tops.size(), 3u);
}
