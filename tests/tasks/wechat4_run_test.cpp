// The tasks beside WeChat 4.x instances they do not drive (the Moments tasks: any 4.x; the
// broadcast: a blocked one): one clear line for each, the 3.x ones worked as before.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "moment_test_support.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

json weixin(const std::string& tree, const std::string& version = "4.1.12.55") {
    return {{"image_name", "Weixin.exe"}, {"version", version}, {"tree", tree},
            {"moments", json::array({post("丙1")})}};
}

platform::Pid weixin_pid(Harness& h) {
    for (const auto& process : h.desktop().processes().list())
        if (process.image_name == "Weixin.exe") return process.pid;
    ADD_FAILURE() << "no Weixin.exe process";
    return 0;
}

// The Moments liker works 4.x instances: one whose tree it cannot read is passed over.
std::string unreadable_line(Harness& h, const std::string& version) {
    return "检测到微信 " + version + " (进程 " + std::to_string(weixin_pid(h)) + "), 它的界面现在无法读取, 已跳过";
}

const std::string blocked_remedy =
    "; 微信的界面没有向辅助工具开放: 请先开启读屏软件 (如讲述人, NVDA) 或本程序的读屏开关, "
    "再重新启动并登录微信";

struct Weixin4Run : ::testing::Test {
    std::unique_ptr<Harness> h;
    void start(const json& scenario_json) {
        h = std::make_unique<Harness>(scenario_json);
        quick_settings(*h);
        h->set_setting("moment_num", "2");
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
    }
};

}  // namespace

TEST_F(Weixin4Run, OnlyABlockedWeixinGivesItsLineAndNothingElse) {
    start(scenario({weixin("blocked")}));
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    const std::vector<StatusLine> expected = {
        {"朋友圈点赞 任务开始", "i"},
        {unreadable_line(*h, "4.1.12.55") + blocked_remedy, "w"},
        {"任务结束", "w"},
        summary_line(0, 0, 0, 0),
    };
    EXPECT_EQ(h->status_lines(), expected);
    EXPECT_TRUE(h->desktop().instance_report(weixin_pid(*h))["likes"].empty());
    EXPECT_TRUE(h->desktop().foreground_log.empty());  // no window was touched
}

TEST_F(Weixin4Run, TheBroadcastSkipsABlockedWeixinWithTheVersionInItsLine) {
    start(scenario({weixin("blocked", "4.0.3.22")}));
    EXPECT_EQ(h->call("contract_run").kind, Kind::Ok);
    const std::vector<StatusLine> expected = {
        {"通讯录群发 任务开始", "i"},
        {unreadable_line(*h, "4.0.3.22") + blocked_remedy, "w"},
        {"任务结束", "w"},
        summary_line(0, 0, 0, 0),
    };
    EXPECT_EQ(h->status_lines(), expected);
    EXPECT_TRUE(h->desktop().instance_report(weixin_pid(*h))["messages"].empty());
}

TEST_F(Weixin4Run, BesideAWeixinThe3xInstanceIsWorkedAsBefore) {
    start(scenario({instance(json::array({post("甲1"), post("甲2"), post("甲3")})), weixin("blocked")}));
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    const std::vector<StatusLine> expected = {
        {"朋友圈点赞 任务开始", "i"},
        {unreadable_line(*h, "4.1.12.55") + blocked_remedy, "w"},
        {"打开朋友圈", "i"},
        {like_line("甲1", 1), "n"},
        {like_line("甲2", 2), "n"},
        {"共点赞2条朋友圈, 这个微信完成", "i"},
        {"关闭朋友圈", "w"},
        {"任务结束", "w"},
        summary_line(1, 2, 0, 0),
    };
    EXPECT_EQ(h->status_lines(), expected);
    EXPECT_EQ(likes(*h, 0), json({"甲1", "甲2"}));
    EXPECT_TRUE(h->desktop().instance_report(weixin_pid(*h))["likes"].empty());
}

// The refresh liker goes round the instances again and again while only a Weixin runs:
// its line comes once for the task entry (one tree walk), and once more for the next.
TEST_F(Weixin4Run, TheRefreshLikerGivesAWeixinItsLineOncePerTaskEntry) {
    start(scenario({weixin("blocked")}));
    h->desktop().schedule_shift(7);
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    const std::string line = unreadable_line(*h, "4.1.12.55") + blocked_remedy;
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{
                                     {"朋友圈秒赞 任务开始", "i"}, {line, "w"}, {"手动退出, 任务结束", "e"},
                                     summary_line(0, 0, 0, 0)}));
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    const auto lines = h->status_lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], (StatusLine{line, "w"}));
}
