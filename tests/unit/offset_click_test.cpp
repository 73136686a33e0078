// Controls that are not in the tree: the point an offset entry gives, scaled by the
// DPI of the window it is measured in, and the click that refuses a point outside it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/sim/wechat.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/wechat3/controls.h"

using namespace platform;
using namespace platform::sim;
using wechat::controls::Corner;
using wechat::controls::Offset;
using wechat::uia::Point;

TEST(OffsetPoint, CountsFromTheCornerAndScalesFrom96Dpi) {
    const Rect anchor{100, 200, 500, 300};
    const Rect window{0, 0, 1000, 1000};
    struct Case {
        Offset offset;
        double scale;
        std::optional<Point> point;
    };
    const Case cases[] = {
        {{Corner::BottomRight, -44, -15}, 1.0, Point{456, 285}},
        {{Corner::BottomRight, -44, -15}, 1.25, Point{445, 281}},  // 55, 18.75 rounded
        {{Corner::BottomRight, -44, -15}, 1.5, Point{434, 277}},   // 66, 22.5: halves round away from zero
        {{Corner::BottomRight, -44, -15}, 2.0, Point{412, 270}},
        {{Corner::TopLeft, 10, 20}, 2.0, Point{120, 240}},
        {{Corner::TopRight, 5, 0}, 1.0, Point{505, 200}},
        {{Corner::BottomLeft, -100, 0}, 1.0, Point{0, 300}},   // the window's first column is in it
        {{Corner::BottomLeft, -101, 0}, 1.0, std::nullopt},    // one to the left is not
        {{Corner::BottomRight, 0, 700}, 1.0, std::nullopt},    // the bottom edge is outside
        {{Corner::BottomRight, 0, 699}, 1.0, Point{500, 999}},
        {{Corner::BottomRight, 0, 400}, 2.0, std::nullopt},    // inside at 100 %, outside at 200 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset.dx) + "," + std::to_string(c.offset.dy) + " x" + std::to_string(c.scale));
        EXPECT_EQ(wechat::uia::offset_point(anchor, c.offset, c.scale, window), c.point);
    }
}

namespace {

struct OffsetClick : ::testing::TestWithParam<double> {
    VirtualClock clock;
    Desktop desktop{clock};
    Services saved = services();
    ClockParticipant participant{clock};

    void SetUp() override {
        desktop.install();
        services().clock = &clock;
    }
    void TearDown() override {
        wechat::forget_instance();
        services() = saved;
    }
};

}  // namespace

// The main window's contacts button as anchor: a point off its bottom right corner lands
// where the window's scale puts it; a point past the window's edge is no click at all.
TEST_P(OffsetClick, LandsWhereTheWindowScalePutsItOrNowhere) {
    const double scale = GetParam();
    build_desktop(desktop, parse_scenario({{"instances", {{{"scale", scale}, {"rect", {100, 100, 900, 700}}}}}}));
    const Pid pid = desktop.processes().list().at(1).pid;
    wechat::open_wechat(pid);
    const auto window = wechat::find_wechat_main_windows_by_pid(pid).at(0);
    EXPECT_DOUBLE_EQ(wechat::window_scale(window), scale);

    const auto anchor = wechat::in_instance(wechat::wechat3::table::contacts_button());
    const Rect from = anchor.rect();
    const auto inside = wechat::controls::at_offset("beside", wechat::controls::View::Main, "contacts_button",
                                                    Offset{Corner::TopRight, 20, 4}, "a point beside the button");
    wechat::click_offset_in(window, anchor, inside);
    EXPECT_EQ(desktop.pointer_x(), from.right + std::lround(20 * scale));
    EXPECT_EQ(desktop.pointer_y(), from.top + std::lround(4 * scale));

    const long before_x = desktop.pointer_x();
    wechat::controls::TaskControl outside = inside;
    outside.offset = Offset{Corner::TopLeft, -1000, 0};
    EXPECT_THROW(wechat::click_offset_in(window, anchor, outside), std::runtime_error);
    EXPECT_EQ(desktop.pointer_x(), before_x);  // the pointer never went there
}

INSTANTIATE_TEST_SUITE_P(Scales, OffsetClick, ::testing::Values(1.0, 1.25, 1.5, 2.0));
