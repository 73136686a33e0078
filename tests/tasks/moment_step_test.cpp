// The Moments post step and the nickname filter, one step at a time in an open,
// maximised Moments window scrolled to an exact place.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/g.h"
#include "moment_test_support.h"
#include "platform/sim/wechat.h"
#include "store/db_dict.h"
#include "tasks/mp_moment.h"
#include "wechat/helper.h"
#include "wechat/uia.h"

using namespace moment_test;
namespace moments = platform::sim::moments;
using tasks::mp_moment::click_moment;
using Settings = std::vector<std::pair<std::string, std::string>>;

namespace {

// Liked posts below the ones a case is about, so that the list can scroll.
json with_room(json posts) {
    for (int i = 0; i < 6; ++i) posts.push_back(post("旧友", true));
    return posts;
}

struct MomentStep : ::testing::Test {
    std::unique_ptr<Harness> h;

    void open(const json& posts, const json& faults = json::object(), const Settings& settings = {}) {
        h = std::make_unique<Harness>(scenario({instance(posts, faults)}));
        quick_settings(*h);
        for (const auto& [key, value] : settings) h->set_setting(key, value);
        store::db_dict::refresh_snapshot();
        app::g().running = true;
        wechat::open_wechat(wechat_pids(*h).at(0));  // the instance being worked on
        auto* wechat = platform::sim::wechat_instance(h->desktop(), wechat_pids(*h).at(0));
        platform::sim::open_moments_window(h->desktop(), *wechat);
        wechat::instance_moments_window().maximize();
        tasks::mp_moment::global_count = 1;
        tasks::mp_moment::global_error_count = 1;
    }
    // Scrolls the list down by exactly this many pixels.
    void scroll(long pixels) {
        platform::sim::drag_moments_scrollbar(h->desktop(), *platform::sim::wechat_instance(h->desktop(), wechat_pids(*h).at(0)),
                                              pixels);
    }
    void TearDown() override {
        app::g().running = false;
        wechat::forget_instance();
    }
};

struct StepCase {
    const char* name;
    json posts;
    long scrolled = 0;
    std::optional<std::string> result;
    json liked;
    std::vector<StatusLine> lines;
    json faults = json::object();
    Settings settings = {};
};

// Maximised, the list starts 70 pixels down the screen and a one-line post is 220
// pixels tall, its comment button's top 40 pixels above its bottom. Scrolled by 200,
// the first post's button top is exactly 50; by 180, it is 70.
const std::vector<StepCase> step_cases = {
    {"ButtonTopAtFiftyTakesTheSecondPost", with_room({post("一"), post("二")}), 200, std::nullopt, {"二"},
     {{like_line("二", 1), "n"}}},
    {"ButtonTopBelowFiftyKeepsTheFirstPost", with_room({post("一"), post("二")}), 180, std::nullopt, {"一"},
     {{like_line("一", 1), "n"}}},
    {"SecondButtonAtTheWindowBottomIsOutOfView", with_room({post("一"), post("二", false, text_of_lines(40))}), 200,
     std::nullopt, json::array(), {{"当前页面没有可点赞的按钮, 继续", "w"}}},
    {"SecondButtonAboveTheWindowBottomIsLiked", with_room({post("一"), post("二", false, text_of_lines(39))}), 200,
     std::nullopt, {"二"}, {{like_line("二", 1), "n"}}},
    {"FirstLikedTheSecondGetsTheLike", with_room({post("一", true), post("二")}), 0, std::nullopt, {"二"},
     {{like_line("二", 1), "n"}}},
    {"BothLikedIsOver", with_room({post("一", true), post("二", true)}), 0, "over", json::array(), {}},
    {"ALikedSecondPostIsOverWhenTheStepIsOnIt", with_room({post("一"), post("二", true)}), 200, "over",
     json::array(), {}},
    {"FirstLikedSecondAtTheWindowBottomIsOver", with_room({post("一", true), post("二", false, text_of_lines(30))}),
     0, "over", json::array(), {{"当前页面没有可点赞的朋友圈, 继续...", "w"}}},
    {"FirstLikedSecondAboveTheWindowBottomIsLiked",
     with_room({post("一", true), post("二", false, text_of_lines(29))}), 0, std::nullopt, {"二"},
     {{like_line("二", 1), "n"}}},
    {"FirstLikedSecondFilteredOutEndsTheStep", with_room({post("一", true), post("二")}), 0, std::nullopt,
     json::array(), {}, json::object(), {{"moment_nickname_mode", "2"}, {"moment_nickname_out", "二"}}},
    {"FirstFilteredOutIsLeftAlone", with_room({post("一"), post("二")}), 0, std::nullopt, json::array(), {},
     json::object(), {{"moment_nickname_mode", "1"}, {"moment_nickname_in", "二"}}},
    {"WithoutALikeButtonTheLineIsWrittenAnyway", with_room({post("一")}), 0, std::nullopt, json::array(),
     {{like_line("一", 1), "n"}}, {{"like_button_missing", true}}},
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class MomentStepCases : public MomentStep, public ::testing::WithParamInterface<StepCase> {};

}  // namespace

TEST_P(MomentStepCases, ChoosesThePostAndLikesIt) {
    const auto& c = GetParam();
    open(c.posts, c.faults, c.settings);
    scroll(c.scrolled);
    EXPECT_EQ(click_moment(), c.result);
    EXPECT_EQ(likes(*h), c.liked.is_null() ? json::array() : c.liked);
    EXPECT_EQ(h->status_lines(), c.lines);
    EXPECT_EQ(tasks::mp_moment::global_count, 1 + static_cast<int>(c.lines.size() == 1 &&
                                                                    c.lines[0].kind == "n"));
    // The action menu is never left open for the next step.
    if (c.faults.empty()) {
        EXPECT_FALSE(wechat::uia::Control(platform::ControlType::Button, "取消").exists());
    }
}

INSTANTIATE_TEST_SUITE_P(Posts, MomentStepCases, ::testing::ValuesIn(step_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MomentStep, ANicknameModeThatIsNotANumberLeavesTheStep) {
    open(with_room({post("一")}), json::object(), {{"moment_nickname_mode", "全部"}});
    EXPECT_THROW(click_moment(), std::invalid_argument);
    EXPECT_TRUE(likes(*h).empty());
}

struct ErrorLimitCase {
    const char* name;
    int counter_before;
    bool list_missing;  // else the like fails (at its delay)
    bool ends_task;
};

void PrintTo(const ErrorLimitCase& c, std::ostream* os) { *os << c.name; }

class MomentErrorLimits : public MomentStep, public ::testing::WithParamInterface<ErrorLimitCase> {};

// Failed list lookups and failed likes count into one counter, so either kind brings
// the other's limit nearer.
TEST_P(MomentErrorLimits, OneCounterForBothKindsOfFailure) {
    const auto& c = GetParam();
    const json faults = c.list_missing ? json{{"moments_list_missing", true}} : json::object();
    const Settings settings = c.list_missing ? Settings{} : Settings{{"moment_delay_time", "x"}};
    open(with_room({post("一")}), faults, settings);
    tasks::mp_moment::global_error_count = c.counter_before;

    if (c.ends_task)
        EXPECT_THROW(click_moment(), wechat::TaskAbort);
    else
        EXPECT_EQ(click_moment(), std::nullopt);
    EXPECT_EQ(tasks::mp_moment::global_error_count, c.counter_before + 1);

    const std::string n = std::to_string(c.counter_before + 1);
    std::vector<StatusLine> expected;
    if (c.list_missing) {
        const auto log = h->log_lines();
        EXPECT_NE(std::find(log.begin(), log.end(), "获取朋友圈列表出错, 重试 " + n + " 次 e"), log.end());
        if (c.ends_task) expected.push_back({"获取朋友圈列表出错, 请确认网络正常, 且电脑不能进入屏保", "e"});
    } else {
        expected = {{like_line("一", 1), "n"}, {"点赞出错, 重试 " + n + " 次", "e"}};
        if (c.ends_task) expected.push_back({"达到最大错误次数，任务结束", "e"});
    }
    EXPECT_EQ(h->status_lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, MomentErrorLimits,
                         ::testing::Values(ErrorLimitCase{"ListBelowItsLimit", 28, true, false},
                                           ErrorLimitCase{"ListAtItsLimit", 29, true, true},
                                           ErrorLimitCase{"LikeBelowItsLimit", 3, false, false},
                                           ErrorLimitCase{"LikeAtItsLimit", 4, false, true},
                                           ErrorLimitCase{"LikeAfterManyListFailures", 20, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the nickname filter ---

struct FilterCase {
    const char* mode;
    const char* in;
    const char* out;
    const char* nickname;
    bool accepted;
};

TEST(MomentNicknameFilter, ModesAndLists) {
    const std::vector<FilterCase> cases = {
        {"0", "", "", "任何人", true},
        {"1", "", "", "张三", false},                          // no entry: nobody
        {"1", "张三", "", "张三丰", true},                     // contains the entry
        {"1", "李四", "", "张三", false},
        {"1", "张三，，李四;", "", "李四", true},              // separators together count once
        {"1", "张三，，李四;", "", "王五", false},             // and the trailing one adds nothing
        {"1", "张三;；,，李四", "", "李四", true},             // all four separators
        {"1", " 张三 ", "", "张三", true},                     // entries are trimmed
        {"1", "\u3000张三\u3000", "", "张三", true},           // of the ideographic space too
        {"1", "张三, ;李四", "", "王五", false},               // a blank piece is dropped: no empty entry
        {"1", "张三、李四", "", "李四", true},                 // the enumeration comma separates
        {"1", "张三\n李四", "", "李四", true},                 // and so does a line break
        {"1", " , ;", "", "王五", false},                      // separators alone: no entry
        {"1", "abc", "", "ABC", false},                         // letter case counts
        {"2", "", "", "张三", true},                            // no entry: everybody
        {"2", "", "广告,微商", "微商小王", false},
        {"2", "", "广告,微商", "张三", true},
        {"2", "", "张三, ;李四", "王五", true},                // no empty entry to be in every name
        {"2", "张三", "", "张三", true},                        // mode 2 reads only its own list
        {"3", "张三", "张三", "张三", false},                   // any other mode: nobody
        {"-1", "", "", "张三", false},
        {" 1 ", "张三", "", "张三", true},                      // a number with blanks around it
    };
    Harness h(scenario({}));
    for (const auto& c : cases) {
        h.set_setting("moment_nickname_mode", c.mode);
        h.set_setting("moment_nickname_in", c.in);
        h.set_setting("moment_nickname_out", c.out);
        store::db_dict::refresh_snapshot();
        EXPECT_EQ(wechat::nickname_mode(c.nickname), c.accepted)
            << "mode " << c.mode << " in [" << c.in << "] out [" << c.out << "] nickname " << c.nickname;
    }
    h.set_setting("moment_nickname_mode", "一");
    store::db_dict::refresh_snapshot();
    EXPECT_THROW(wechat::nickname_mode("张三"), std::invalid_argument);
}
