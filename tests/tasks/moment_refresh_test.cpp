// The Moments liker in refresh mode: cycles of likes and waits until Shift.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/g.h"
#include "moment_test_support.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

json arrival(double at, const std::string& nickname) {
    return {{"at", at}, {"nickname", nickname}, {"text", "新动态"}};
}

json feed(std::vector<std::string> fresh, int liked = 4) {
    json posts = json::array();
    for (const auto& nickname : fresh) posts.push_back(post(nickname));
    for (int i = 0; i < liked; ++i) posts.push_back(post("旧友" + std::to_string(i), true));
    return posts;
}

struct MomentRefresh : ::testing::Test {
    std::unique_ptr<Harness> h;
    void start(const json& scenario_json, const std::string& minutes, const std::string& per_cycle = "5") {
        h = std::make_unique<Harness>(scenario_json);
        quick_settings(*h);
        h->set_setting("moment_refresh_time", minutes);
        h->set_setting("moment_num_2", per_cycle);
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
    }
    bool moments_window_open() {
        for (auto* window : h->desktop().windows_of(wechat_pids(*h).at(0)))
            if (window->root->info.name == "朋友圈") return true;
        return false;
    }
};

}  // namespace

// Cycle 1 likes the two new posts; cycle 2, a minute later, the post that arrived
// meanwhile; cycle 3 finds nothing new at once and waits without a line. Shift in that
// wait ends the wait and the task at once.
TEST_F(MomentRefresh, CyclesLikeTheNewPostsUntilShift) {
    start(scenario({instance(feed({"新一", "新二"}), json::object(), json::array({arrival(30, "来一")}))}), "1");
    h->desktop().schedule_shift(170);
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{{"朋友圈秒赞 任务开始", "i"},
                                                          {like_line("新一", 1), "n"},
                                                          {like_line("新二", 2), "n"},
                                                          {"没有更多新帖需要点赞, 等待1分钟, 请勿操作键盘鼠标", "i"},
                                                          {like_line("来一", 1), "n"},
                                                          {"没有更多新帖需要点赞, 等待1分钟, 请勿操作键盘鼠标", "i"},
                                                          {"手动退出, 任务结束", "e"},
                                                          summary_line(1, 3, 0, 0)}));
    EXPECT_EQ(likes(*h), json({"新一", "新二", "来一"}));
    // The third cycle began at about 146 s; the task ended at the stop check after its
    // wait, at the press, leaving the window open (the stop watcher's passes follow).
    EXPECT_LT(h->clock().now(), 170 + 2.5 + 1);
    EXPECT_TRUE(moments_window_open());
}

TEST_F(MomentRefresh, AfterMomentNum2LikesTheInstanceWaits) {
    start(scenario({instance(feed({"新一", "新二", "新三", "新四"}))}), "2", "2");
    h->desktop().schedule_shift(30);
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{{"朋友圈秒赞 任务开始", "i"},
                                                          {like_line("新一", 1), "n"},
                                                          {like_line("新二", 2), "n"},
                                                          {"等待2分钟后刷新朋友圈, 请勿操作键盘鼠标", "i"},
                                                          {"手动退出, 任务结束", "e"},
                                                          summary_line(1, 2, 0, 0)}));
    EXPECT_LT(h->clock().now(), 30 + 2.5 + 1);
}

TEST_F(MomentRefresh, EachInstanceWaitsInTurn) {
    start(scenario({instance(feed({"甲一"})), instance(feed({"乙一"}))}), "1");
    h->desktop().schedule_shift(100);  // in the second instance's wait
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈秒赞 任务开始", like_line("甲一", 1),
                                                   "没有更多新帖需要点赞, 等待1分钟, 请勿操作键盘鼠标",
                                                   like_line("乙一", 1),
                                                   "没有更多新帖需要点赞, 等待1分钟, 请勿操作键盘鼠标",
                                                   "手动退出, 任务结束", summary(2, 2, 0, 0)}));
}

// Without a wait the cycles follow one another at once, so a post that arrives at 40 s
// is liked well before the Shift at 60 s.
TEST_F(MomentRefresh, ARefreshTimeOfZeroGoesOnAtOnce) {
    start(scenario({instance(feed({"新一"}), json::object(), json::array({arrival(40, "来一")}))}), "0");
    h->desktop().schedule_shift(60);
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_EQ(likes(*h), json({"新一", "来一"}));
    EXPECT_EQ(count_of(*h, "没有更多新帖需要点赞, 等待0分钟, 请勿操作键盘鼠标"), 2);
    EXPECT_LT(h->clock().now(), 70);
}

// Without WeChat the refresh liker lists the instances about once a second, and says
// that it found none once for the run, not at every listing; the next run says it again.
TEST_F(MomentRefresh, WithoutWeChatItKeepsListingUntilShiftAndSaysSoOncePerRun) {
    start(scenario({}), "1");
    h->desktop().schedule_shift(5.5);
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    const StatusLine none{"未找到已登录的微信，请先打开并登录微信", "w"};
    EXPECT_EQ(h->status_lines(),
              (std::vector<StatusLine>{{"朋友圈秒赞 任务开始", "i"}, none, {"手动退出, 任务结束", "e"},
                                       summary_line(0, 0, 0, 0)}));
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(count_of(*h, none.text), 2);
}

TEST_F(MomentRefresh, ANormalRunAfterARefreshRunIsInNormalMode) {
    start(scenario({instance(feed({"新一", "新二", "新三", "新四"}))}), "1", "1");
    h->desktop().schedule_shift(30);
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    const size_t refresh_lines = h->status_lines().size();
    EXPECT_TRUE(app::g().is_refresh);

    h->set_setting("moment_num", "2");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_FALSE(app::g().is_refresh);
    const auto all = h->status_lines();
    const std::vector<StatusLine> normal(all.begin() + static_cast<long>(refresh_lines), all.end());
    EXPECT_EQ(normal, (std::vector<StatusLine>{{"朋友圈点赞 任务开始", "i"},
                                               {"打开朋友圈", "i"},
                                               {like_line("新二", 1), "n"},
                                               {like_line("新三", 2), "n"},
                                               {"共点赞2条朋友圈, 这个微信完成", "i"},
                                               {"关闭朋友圈", "w"},
                                               {"任务结束", "w"},
                                               summary_line(1, 2, 0, 0)}));
    EXPECT_FALSE(moments_window_open());
}
