#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

using namespace platform;
using namespace platform::sim;

namespace {

struct DesktopFixture : ::testing::Test {
    VirtualClock clock;
    Desktop desktop{clock};
};

}  // namespace

TEST_F(DesktopFixture, ClickLandsOnTopmostElementUnderThePointer) {
    const Pid pid = desktop.add_process("app.exe");
    auto back = make_node(ControlType::Window, "back", {0, 0, 500, 500}, "C");
    auto front = make_node(ControlType::Window, "front", {100, 100, 300, 300}, "C");
    auto button = front->append(make_node(ControlType::Button, "ok", {150, 150, 200, 200}));
    int back_clicks = 0, button_clicks = 0;
    back->on_click = [&] { ++back_clicks; };
    button->on_click = [&] { ++button_clicks; };
    desktop.add_window(pid, back);
    desktop.add_window(pid, front);

    desktop.move_pointer(160, 160);
    desktop.click();
    desktop.move_pointer(400, 400);
    desktop.click();
    EXPECT_EQ(button_clicks, 1);
    EXPECT_EQ(back_clicks, 1);
}

TEST_F(DesktopFixture, RemovedElementsReportGone) {
    const Pid pid = desktop.add_process("app.exe");
    auto root = make_node(ControlType::Window, "w", {0, 0, 100, 100}, "C");
    auto child = root->append(make_node(ControlType::Text, "t"));
    desktop.add_window(pid, root);
    auto& automation = desktop.automation();
    ElementRef element = automation.first_child(automation.first_child(automation.root()));
    EXPECT_EQ(automation.info(element).name, "t");
    root->remove_child(child);
    EXPECT_THROW(automation.info(element), ElementGone);
    desktop.remove_process(pid);
    EXPECT_EQ(automation.first_child(automation.root()), nullptr);
}

TEST_F(DesktopFixture, APopupLiesAboveItsLaterSiblings) {
    const Pid pid = desktop.add_process("app.exe");
    auto root = make_node(ControlType::Window, "w", {0, 0, 500, 500}, "C");
    auto popup = root->append(make_node(ControlType::Pane, "menu", {100, 100, 200, 200}));
    auto item = popup->append(make_node(ControlType::Button, "item", {100, 100, 200, 200}));
    auto below = root->append(make_node(ControlType::List, "list", {0, 0, 500, 500}));
    desktop.add_window(pid, root);
    EXPECT_EQ(desktop.hit_test(150, 150), below);
    popup->on_top = true;
    EXPECT_EQ(desktop.hit_test(150, 150), item);
    EXPECT_EQ(desktop.hit_test(300, 300), below);
}

// The stop key's hook sees the presses that come while it waits, and none from before
// (WH_KEYBOARD_LL: only input events while the hook is installed reach it).
TEST_F(DesktopFixture, TheKeyboardHookSeesOnlyPressesWhileItWaits) {
    ClockParticipant participant(clock);
    desktop.schedule_shift(1);
    desktop.schedule_shift(5);
    clock.sleep_for(2);  // the press at 1 comes before anyone waits
    desktop.wait_for_shift();
    EXPECT_EQ(clock.now(), 5);
    desktop.schedule_shift(5);  // at the very time the next wait begins: seen
    desktop.wait_for_shift();
    EXPECT_EQ(clock.now(), 5);
}

// A process that does not answer: calls into its windows wait the server's timeout and
// fail; the system still answers for the top-level window; afterwards all is well.
TEST_F(DesktopFixture, AnUnresponsiveProcessTimesCallsIntoItsWindowsOut) {
    ClockParticipant participant(clock);
    const Pid pid = desktop.add_process("WeChat.exe");
    auto root = make_node(ControlType::Window, "微信", {0, 0, 100, 100}, "WeChatMainWndForPC");
    auto text = root->append(make_node(ControlType::Text, "t"));
    const auto handle = desktop.add_window(pid, root);
    desktop.set_unresponsive(pid, 10, 20);
    auto& automation = desktop.automation();
    const Condition sought{ControlType::Text, "t", std::nullopt};
    auto window = automation.window_element(handle);

    clock.sleep_until(10);
    EXPECT_EQ(automation.info(window).name, "微信");
    EXPECT_THROW(automation.info(text), std::runtime_error);
    EXPECT_EQ(clock.now(), 10 + Desktop::connection_timeout);
    EXPECT_THROW(automation.find_first(window, sought), std::runtime_error);
    EXPECT_THROW(automation.children_with_info(window), std::runtime_error);

    clock.sleep_until(20);
    EXPECT_EQ(automation.find_first(window, sought), text);
    EXPECT_EQ(automation.info(text).name, "t");
}

// An endless run presses keys and brings windows to the front for hours: the desktop's
// logs keep only their newest entries (the oldest go first), so its memory stays put.
TEST_F(DesktopFixture, TheInputAndForegroundLogsKeepTheirNewestEntriesOnly) {
    const Pid first = desktop.add_process("first.exe");
    const Pid second = desktop.add_process("second.exe");
    auto one = make_node(ControlType::Window, "一", {0, 0, 100, 100}, "C");
    auto two = make_node(ControlType::Window, "二", {200, 0, 300, 100}, "C");
    const auto one_handle = desktop.add_window(first, one);
    const auto two_handle = desktop.add_window(second, two);
    const size_t presses = decltype(desktop.input_log)::kept + 25;
    for (size_t i = 0; i < presses; ++i) desktop.click();
    EXPECT_EQ(desktop.input_log.size(), decltype(desktop.input_log)::kept);
    EXPECT_EQ(desktop.input_log.total(), presses);
    const size_t fronts = decltype(desktop.foreground_log)::kept + 3;
    for (size_t i = 0; i < fronts; ++i) desktop.bring_to_front(i % 2 ? one_handle : two_handle);
    EXPECT_EQ(desktop.foreground_log.size(), decltype(desktop.foreground_log)::kept);
    EXPECT_EQ(desktop.foreground_log.back(), (fronts - 1) % 2 ? "一" : "二");
    EXPECT_EQ(desktop.foreground_log.front(), "一");  // the fourth one brought to the front
}
