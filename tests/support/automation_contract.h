// What every Automation + Input + Clipboard backend must do for the UI automation layer,
// as one parameterised suite. A backend takes part by building the fixed desktop below
// and instantiating the suite with a factory for it:
//
//   INSTANTIATE_TEST_SUITE_P(MyBackend, AutomationContract,
//                            ::testing::Values(contract::BackendFactory{"MyBackend", make}),
//                            contract::backend_name);
//
// A backend with a search of its own (has_native_find) instantiates NativeFindContract
// with it as well.
//
// The fixed desktop, topmost window first (pixels on the screen):
//
//   Window "契约窗口" class "ContractWnd" {100, 100, 700, 600}   (top of the Z order)
//     Pane "工具栏" {100, 100, 700, 160}
//       Button "确定" {110, 110, 200, 150}                        event name "toolbar.ok"
//       Button "取消" {210, 110, 300, 150}                        event name "toolbar.cancel"
//     Pane "内容" {100, 160, 700, 600}
//       Group "分组" {110, 170, 400, 400}
//         Text "标签" {120, 180, 300, 200}
//         Button "确定" {120, 210, 300, 250}                      event name "group.ok"
//         Edit "输入" {120, 260, 390, 290}     has the keyboard focus once the window is active
//       List "列表" {410, 170, 690, 590}                          takes the wheel
//         ListItem "项目1" {410, 170, 690, 230}
//         ListItem "项目2" {410, 230, 690, 290}
//         ListItem "项目3" {410, 590, 690, 650}  scrolled out of view: offscreen
//   Window "后窗" class "ContractWnd" {1000, 100, 1300, 400}    (below the first)
//     Button "确定" {1010, 110, 1100, 150}                       event name "back.ok"
//
// No other window lies over these rectangles. The backend records what reached the
// desktop as event texts: "click <event name>" for a left click on a button,
// "key <Down|Escape|CtrlA|CtrlV|Delete> 输入" for a key that reached the Edit, and
// "wheel <notches> 列表" for wheel notches over the List (positive up).
#pragma once

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/services.h"

namespace contract {

class Backend {
public:
    virtual ~Backend() = default;
    virtual platform::Automation& automation() = 0;
    virtual platform::Input& input() = 0;
    virtual platform::Clipboard& clipboard() = 0;
    // The clock the layer waits on; virtual for simulated backends.
    virtual platform::Clock& clock() = 0;
    // Every event since the desktop was built, in order.
    virtual std::vector<std::string> events() = 0;
    // Takes the Group "分组" and everything in it off the desktop.
    virtual void remove_group() = 0;
    // Adds a Text "迟到" to the Pane "内容" once `seconds` have passed on clock().
    virtual void add_late_text(double seconds) = 0;
};

struct BackendFactory {
    std::string name;
    std::function<std::unique_ptr<Backend>()> make;
};

// Names the instantiations after their backends.
std::string backend_name(const ::testing::TestParamInfo<BackendFactory>& info);
void PrintTo(const BackendFactory& factory, std::ostream* out);

class AutomationContract : public ::testing::TestWithParam<BackendFactory> {
protected:
    void SetUp() override;
    void TearDown() override;
    Backend& backend() { return *backend_; }

private:
    std::unique_ptr<Backend> backend_;
    platform::Services saved_;
};

// The backend's own search gives what a walk gives.
class NativeFindContract : public AutomationContract {};

}  // namespace contract
