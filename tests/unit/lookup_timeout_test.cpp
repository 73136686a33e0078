// A lookup in a WeChat that does not answer UI Automation in time fails as a timeout,
// not as a control that is not there.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/wechat.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/wechat3/controls.h"

using namespace platform;
using namespace platform::sim;

namespace {

using json = nlohmann::json;

struct LookupTimeout : ::testing::Test {
    VirtualClock clock;
    Desktop desktop{clock};
    Services saved = services();
    ClockParticipant participant{clock};
    Pid pid = 0;

    void SetUp() override {
        desktop.install();
        services().clock = &clock;
        build_desktop(desktop, parse_scenario({{"instances", {json::object()}}}));
        pid = desktop.processes().list().at(1).pid;
        wechat::open_wechat(pid);
    }
    void TearDown() override {
        wechat::forget_instance();
        services() = saved;
    }
    // The failure of looking this entry up in the instance, as its text.
    std::string failure_of(const wechat::controls::TaskControl& wanted, bool& timed_out) {
        try {
            wechat::in_instance(wanted).click();
        } catch (const AutomationTimeout& failure) {
            timed_out = true;
            return failure.what();
        } catch (const std::exception& failure) {
            timed_out = false;
            return failure.what();
        }
        return "";
    }
};

}  // namespace

TEST_F(LookupTimeout, AnUnansweredLookupIsATimeoutAndAMissingControlIsNotThere) {
    auto missing = wechat::wechat3::table::moments_button();
    missing.name = "没有这个按钮";
    bool timed_out = true;
    EXPECT_EQ(failure_of(missing, timed_out), "找不到控件: Button 没有这个按钮");
    EXPECT_FALSE(timed_out);

    desktop.set_unresponsive(pid, clock.now(), clock.now() + 60);
    const std::string text = failure_of(wechat::wechat3::table::moments_button(), timed_out);
    EXPECT_TRUE(timed_out);
    EXPECT_EQ(text.rfind("查找控件超时", 0), 0u) << text;
}
