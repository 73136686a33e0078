// One task at a time, stops that end the pauses at once, and the task states the page
// hears, through the host API on the simulated desktop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/g.h"
#include "moment_test_support.h"
#include "tasks/mp_multi.h"
#include "wechat/helper.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

constexpr const char* refused = "已有任务在运行, 请先停止当前任务";
constexpr const char* stopped = "手动退出, 任务结束";

struct TaskControl : ::testing::Test {
    std::unique_ptr<Harness> h;
    // One instance with one post not yet liked under posts already liked.
    void start(const json& posts = json::array({post("新一"), post("旧一", true), post("旧二", true)})) {
        h = std::make_unique<Harness>(scenario({instance(posts)}));
        quick_settings(*h);
        h->set_setting("moment_num", "1");
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
    }
    // The outcome of a call, waited for in small steps of virtual time by the test
    // thread, which takes part: time cannot run past the call's end meanwhile.
    platform::CallOutcome outcome_of(const std::shared_ptr<Harness::RunningCall>& call) {
        while (!call->ended()) h->clock().sleep_for(0.01);
        return call->wait();
    }
    // The status lines from the first one with this text on.
    std::vector<std::string> texts_from(const std::string& first) {
        const auto all = texts(*h);
        auto at = std::find(all.begin(), all.end(), first);
        return {at, all.end()};
    }
};

}  // namespace

// The stop key is the user's choice: with F12 chosen, a Shift press (an input method's
// switch, say) leaves the run going, and F12 ends it; an unknown setting keeps Shift.
struct StopKeyCase {
    const char* setting;
    platform::StopKey ignored;  // pressed at t = 600: the run goes on
    platform::StopKey stops;    // pressed at t = 1200: the run ends
};

// Each case in a process of its own (a ctest entry each): a stop watcher still bringing
// the windows back after one case's press cannot reach the next case's desktop.
struct TheStopKey : TaskControl, ::testing::WithParamInterface<StopKeyCase> {};

TEST_P(TheStopKey, AloneStopsARun) {
    const StopKeyCase& c = GetParam();
    start();
    h->set_setting("stop_key", c.setting);
    h->set_setting("moment_num_2", "0");
    h->set_setting("moment_refresh_time", "60");
    h->desktop().schedule_key(600, c.ignored);
    h->desktop().schedule_key(1200, c.stops);
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_GE(h->clock().now(), 1200);
    EXPECT_LT(h->clock().now(), 1200 + 2.5 + 1);
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈秒赞 任务开始", "等待60分钟后刷新朋友圈, 请勿操作键盘鼠标",
                                                   stopped, summary(1, 0, 0, 0)}));
}

INSTANTIATE_TEST_SUITE_P(Settings, TheStopKey,
                         ::testing::Values(StopKeyCase{"f12", platform::StopKey::Shift, platform::StopKey::F12},
                                           StopKeyCase{"pause", platform::StopKey::F12, platform::StopKey::Pause},
                                           StopKeyCase{"shift", platform::StopKey::Pause, platform::StopKey::Shift},
                                           StopKeyCase{"ctrl", platform::StopKey::F12, platform::StopKey::Shift}),
                         [](const ::testing::TestParamInfo<StopKeyCase>& info) { return std::string(info.param.setting); });

// The refresh liker waits sixty minutes after its round (nothing is left to like);
// Shift ten minutes into the wait ends the task within a second, and the start that
// follows runs alone: nothing of the stopped task comes back.
TEST_F(TaskControl, ShiftInALongRefreshWaitEndsTheTaskAtOnceAndTheNextStartRunsAlone) {
    start();
    h->set_setting("moment_num_2", "0");  // the round is done before the first like
    h->set_setting("moment_refresh_time", "60");
    h->desktop().schedule_shift(600);
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    // The stop watcher brings the own windows back five times in 0.5 s steps after the
    // press; the task itself ended at the press.
    EXPECT_GE(h->clock().now(), 600);
    EXPECT_LT(h->clock().now(), 600 + 2.5 + 1);
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈秒赞 任务开始", "等待60分钟后刷新朋友圈, 请勿操作键盘鼠标",
                                                   stopped, summary(1, 0, 0, 0)}));
    EXPECT_EQ(h->task_states(), (std::vector<std::string>{"moment_run_refresh:running", "moment_run_refresh:stopped"}));

    const double stopped_at = h->clock().now();
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(texts_from("朋友圈点赞 任务开始"),
              (std::vector<std::string>{"朋友圈点赞 任务开始", "打开朋友圈", like_line("新一", 1),
                                        "共点赞1条朋友圈, 这个微信完成", "关闭朋友圈", "任务结束", summary(1, 1, 0, 0)}));
    EXPECT_EQ(likes(*h), json({"新一"}));
    // Long after the stopped task's wait would have ended, no line of it appears.
    h->clock().sleep_for(2 * 3600);
    EXPECT_EQ(texts_from("朋友圈点赞 任务开始").size(), 7u);
    EXPECT_LT(stopped_at, 3600);
    EXPECT_EQ(h->task_states().back(), "moment_run:finished");
}

// A second start while a task runs is refused with a line and starts nothing, whichever
// entry it calls; stop_task then ends the running task at once, like the stop key.
TEST_F(TaskControl, AStartWhileATaskRunsIsRefusedAndStopTaskEndsIt) {
    start();
    h->set_setting("moment_num_2", "0");
    h->set_setting("moment_refresh_time", "60");
    std::shared_ptr<Harness::RunningCall> running;
    {
        platform::ClockParticipant test_thread(h->clock());
        running = h->start_call("moment_run_refresh");
        // Into the refresh wait.
        h->clock().sleep_for(300);
        for (const char* entry : {"moment_run_refresh", "moment_run", "contract_run", "multi_run"}) {
            const auto outcome = outcome_of(h->start_call(entry));
            EXPECT_EQ(outcome.kind, Kind::Ok) << entry;
            EXPECT_TRUE(outcome.value.is_null()) << entry;
        }
        EXPECT_FALSE(running->ended());
        EXPECT_EQ(wechat::task_under_way(), "moment_run_refresh");
        EXPECT_EQ(outcome_of(h->start_call("stop_task")).kind, Kind::Ok);
        EXPECT_EQ(outcome_of(running).kind, Kind::Aborted);
    }
    EXPECT_LT(h->clock().now(), 300 + 2.5 + 1);
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈秒赞 任务开始", "等待60分钟后刷新朋友圈, 请勿操作键盘鼠标",
                                                   refused, refused, refused, refused, stopped, summary(1, 0, 0, 0)}));
    EXPECT_EQ(h->task_states(), (std::vector<std::string>{"moment_run_refresh:running", "moment_run_refresh:stopped"}));
    EXPECT_EQ(wechat::task_under_way(), std::nullopt);
    // WeChat was not ended by the refused multi-open.
    EXPECT_EQ(wechat_pids(*h).size(), 1u);
}

// A stop asked while the task prepares its run (the pause after its first line) is not
// undone when the run raises running: the task ends at its first stop check.
TEST_F(TaskControl, AStopBeforeTheRunHasStartedStillEndsIt) {
    start();
    std::shared_ptr<Harness::RunningCall> running;
    {
        platform::ClockParticipant test_thread(h->clock());
        running = h->start_call("moment_run");
        h->clock().sleep_for(0.5);
        EXPECT_EQ(outcome_of(h->start_call("stop_task")).kind, Kind::Ok);
        EXPECT_EQ(outcome_of(running).kind, Kind::Aborted);
    }
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈点赞 任务开始", stopped, summary(0, 0, 0, 0)}));
    EXPECT_EQ(likes(*h), json::array());
    EXPECT_EQ(h->task_states().back(), "moment_run:stopped");
}

// The like delay is a pause a stop ends at once too.
TEST_F(TaskControl, AStopEndsTheDelayAfterALike) {
    start(json::array({post("新一"), post("新二")}));
    h->set_setting("moment_num", "2");
    h->set_setting("moment_delay_time", "3600");
    h->desktop().schedule_shift(900);
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_LT(h->clock().now(), 900 + 2.5 + 1);
    EXPECT_EQ(likes(*h), json({"新一"}));
    const auto lines = texts(*h);
    EXPECT_EQ(lines, (std::vector<std::string>{"朋友圈点赞 任务开始", "打开朋友圈", like_line("新一", 1), stopped,
                                               summary(1, 1, 0, 0)}));
}

TEST_F(TaskControl, StopTaskWithoutATaskDoesNothing) {
    start();
    app::g().running = true;  // left raised by a task that ended through an error limit
    EXPECT_EQ(h->call("stop_task").kind, Kind::Ok);
    EXPECT_EQ(h->status_lines(), std::vector<StatusLine>{});
    EXPECT_TRUE(h->desktop().foreground_log.empty());
}

// A raised running flag without a task call (an error limit leaves it so) blocks no
// start; each end reaches the page as its state.
TEST_F(TaskControl, TheEndOfEachTaskReachesThePageAsItsState) {
    start();
    app::g().running = true;
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    h->set_setting("moment_num", "many");  // read as a whole number by the task: a failure
    EXPECT_EQ(h->call("moment_run").kind, Kind::Failed);
    EXPECT_EQ(h->call("multi_run").kind, Kind::Ok);
    EXPECT_EQ(h->task_states(),
              (std::vector<std::string>{"moment_run:running", "moment_run:finished", "moment_run:running",
                                        "moment_run:failed", "multi_run:running", "multi_run:finished"}));
    EXPECT_EQ(count_of(*h, refused), 0);
}

// Multi-open takes no part in the run control: stop_task during it does nothing, and it
// ends as it would without the request.
TEST_F(TaskControl, MultiOpenIsNotStopped) {
    start();
    std::shared_ptr<Harness::RunningCall> running;
    {
        platform::ClockParticipant test_thread(h->clock());
        running = h->start_call("multi_run");
        h->clock().sleep_for(0.5);
        EXPECT_EQ(outcome_of(h->start_call("stop_task")).kind, Kind::Ok);
        EXPECT_EQ(outcome_of(running).kind, Kind::Ok);
    }
    EXPECT_EQ(count_of(*h, stopped), 0);
    EXPECT_EQ(h->task_states(), (std::vector<std::string>{"multi_run:running", "multi_run:finished"}));
    // It went on to its own end: here, that it found no WeChat to start.
    EXPECT_EQ(texts(*h).back(), std::string(tasks::mp_multi::no_executable_line) + ", " + tasks::mp_multi::nothing_closed);
}
