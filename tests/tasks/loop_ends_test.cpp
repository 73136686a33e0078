// Every loop of the tasks either ends or waits quietly: at the end of a contact list
// without contacts under A, at the end of a short Moments feed (3.x and 4.x), with a
// 4.x like step that fails every time, and in the 4.x comment mode.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "moment_test_support.h"
#include "wechat/controls.h"
#include "wechat/controls_file.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

json posts(const std::string& prefix, int count) {
    json list = json::array();
    for (int i = 1; i <= count; ++i) list.push_back(post(prefix + std::to_string(i)));
    return list;
}

json weixin4(json moments, json extra = json::object()) {
    json instance = {{"image_name", "Weixin.exe"}, {"moments", std::move(moments)}};
    instance.update(extra);
    return instance;
}

json readme_scenario() {
    std::ifstream in(std::string(WX_SOURCE_DIR) + "/tests/win/data/scenario.json");
    return json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

struct LoopEnds : ::testing::Test {
    std::unique_ptr<Harness> h;
    void start(const json& scenario_json) {
        h.reset();  // first: the old harness puts the working directory back as it goes
        h = std::make_unique<Harness>(scenario_json);
        quick_settings(*h);
        for (int i = 1; i <= 4; ++i) h->set_setting("moment_content" + std::to_string(i), "评" + std::to_string(i));
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
        wechat::controls::reset_to_built_in();
    }
    // The call, stopped by the stop key after a minute if it has not ended by then.
    platform::CallOutcome call_for_a_minute(const std::string& method) {
        h->desktop().schedule_shift(h->clock().now() + 60);
        return h->call(method);
    }
    json report(const char* image = "Weixin.exe") {
        for (const auto& process : h->desktop().processes().list())
            if (process.image_name == image) return h->desktop().instance_report(process.pid);
        ADD_FAILURE() << "no " << image << " process";
        return {};
    }
};

}  // namespace

// Within a minute of virtual time each loop has ended or gone quiet: the log stays short
// (before, each wrote thousands of lines, or millions).
TEST_F(LoopEnds, EachLoopEndsOrWaitsQuietlyWithinAMinute) {
    json no_a = json::array();
    for (int i = 0; i < 3; ++i) no_a.push_back({{"name", "b" + std::to_string(i)}, {"letter", "B"}});
    const struct Case {
        const char* name;
        json scenario;
        const char* method;
        std::map<std::string, std::string> settings;
        const char* corrections;
    } cases[] = {
        {"3.x broadcast, no contact under A", scenario({{{"contacts", no_a}}}), "contract_run", {{"contract_num", "100"}}, ""},
        {"3.x Moments, end of a short feed", scenario({instance(posts("甲", 3))}), "moment_run", {{"moment_num", "10"}}, ""},
        {"4.x Moments, end of the feed", scenario({weixin4(posts("乙", 3))}), "moment_run", {{"moment_num", "10"}}, ""},
        {"4.x Moments, a like step that fails every time", scenario({weixin4(posts("丙", 3))}), "moment_run",
         {{"moment_num", "10"}},
         R"({"4.x": {"post_more": {"offset": {"corner": "bottom_right", "dx": 4000, "dy": -15}}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.scenario);
        for (const auto& [key, value] : c.settings) h->set_setting(key, value);
        EXPECT_TRUE(wechat::controls::apply_corrections(*c.corrections ? c.corrections : "{}").empty());
        call_for_a_minute(c.method);
        EXPECT_LT(h->log_lines().size(), 100u);
        h->release_stop_watcher();
        wechat::controls::reset_to_built_in();
    }
}

// A short feed whose list no longer scrolls: the posts in view are taken in turn, so
// that every post gets its like; with none left the liker says that the feed has ended
// and how many it liked, and ends (before: 6 of 10, and the README's example spun).
TEST_F(LoopEnds, AtTheEndOfAShortFeedThe3xLikerTakesThePostsInViewInTurnThenEnds) {
    const struct Case {
        const char* name;
        json scenario;
        const char* moment_num;
        json liked;
        const char* last_line;
    } cases[] = {
        {"ten posts, ten likes wanted", scenario({instance(posts("甲", 10))}), "10",
         json({"甲1", "甲2", "甲3", "甲4", "甲5", "甲6", "甲7", "甲8", "甲9", "甲10"}), "共点赞评论10条朋友圈, 任务完成"},
        {"ten posts, more likes wanted", scenario({instance(posts("甲", 10))}), "20",
         json({"甲1", "甲2", "甲3", "甲4", "甲5", "甲6", "甲7", "甲8", "甲9", "甲10"}),
         "已到朋友圈底部, 没有更多动态, 本次共点赞10条"},
        {"the README's example, one post liked by hand", readme_scenario(), "10", json({"安娜", "陈总"}),
         "已到朋友圈底部, 没有更多动态, 本次共点赞2条"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.scenario);
        h->set_setting("moment_num", c.moment_num);
        EXPECT_EQ(call_for_a_minute("moment_run").kind, Kind::Ok);
        EXPECT_EQ(report("WeChat.exe")["likes"], c.liked);
        EXPECT_EQ(count_of(*h, c.last_line), 1);
        EXPECT_EQ(texts(*h).back(), "任务结束");
        EXPECT_EQ(count_of(*h, "手动退出, 任务结束"), 0);  // ended by itself, not by the stop key
        h->release_stop_watcher();
    }
}

// The refresh liker at the end of a short feed waits its cycle instead of ending.
TEST_F(LoopEnds, AtTheEndOfAShortFeedTheRefreshLikerWaitsItsCycle) {
    start(scenario({instance(posts("甲", 3))}));
    h->set_setting("moment_num_2", "10");
    h->set_setting("moment_refresh_time", "5");
    h->when_logged("等待5分钟", [this] { h->desktop().schedule_shift(h->clock().now() + 1); });
    h->desktop().schedule_shift(h->clock().now() + 600);  // ends a loop without end
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_EQ(count_of(*h, "没有更多新贴需要点赞, 等待5分钟, 请勿操作键盘鼠标"), 1);
    EXPECT_EQ(report("WeChat.exe")["likes"], json({"甲1", "甲2", "甲3"}));
}

// 4.x at the end of its feed: the line that nothing in view can be liked at most once a
// minute, however long the liker waits.
TEST_F(LoopEnds, At4xFeedsEndTheLikerWaitsWithOneLineAMinute) {
    start(scenario({weixin4(posts("乙", 3))}));
    h->set_setting("moment_num", "10");
    h->desktop().schedule_shift(h->clock().now() + 300);
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_EQ(report()["likes"], json({"乙1", "乙2", "乙3"}));
    EXPECT_GE(count_of(*h, "当前页面没有可点赞的按钮, 继续"), 1);
    EXPECT_LE(count_of(*h, "当前页面没有可点赞的按钮, 继续"), 6);
}

// A 4.x like step that fails every time counts toward the error limit, which ends the
// task with its line (before: "判断是否已经点过赞时报错, 继续" without end).
TEST_F(LoopEnds, A4xLikeStepThatFailsEveryTimeEndsTheTaskAtTheErrorLimit) {
    start(scenario({weixin4(posts("丙", 3))}));
    h->set_setting("moment_num", "10");
    ASSERT_TRUE(wechat::controls::apply_corrections(
                    R"({"4.x": {"post_more": {"offset": {"corner": "bottom_right", "dx": 4000, "dy": -15}}}})")
                    .empty());
    h->desktop().schedule_shift(h->clock().now() + 600);  // ends a loop without end
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_EQ(count_of(*h, "判断是否已经点过赞时报错, 继续"), 4);  // the counter starts at 1, the limit is 5
    EXPECT_EQ(count_of(*h, "达到最大错误次数，任务结束"), 1);
    EXPECT_EQ(report()["likes"], json::array());
}

// The 4.x comment mode likes and comments on every post of a feed of short posts in
// turn: nothing after a comment's send scrolls past the next post (before: 9 of 10).
TEST_F(LoopEnds, The4xCommentModeLikesEveryPostOfTheFeed) {
    start(scenario({weixin4(posts("好友", 10))}));
    h->set_setting("moment_num", "10");
    h->set_setting("moment_mode", "2");
    h->desktop().schedule_shift(h->clock().now() + 600);  // ends a loop without end
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"].size(), 10u);
    EXPECT_EQ(report()["comments"].size(), 10u);
    EXPECT_EQ(report()["unliked"], json::array());
}
