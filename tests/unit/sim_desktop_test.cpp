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
