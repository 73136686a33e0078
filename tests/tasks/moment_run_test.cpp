// The Moments liker in normal mode, end to end on the simulated desktop.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "core/g.h"
#include "moment_test_support.h"
#include "platform/clock.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

json new_posts(const std::string& prefix, int count, int liked_after = 2) {
    json posts = json::array();
    for (int i = 1; i <= count; ++i) posts.push_back(post(prefix + std::to_string(i)));
    for (int i = 1; i <= liked_after; ++i) posts.push_back(post(prefix + "旧" + std::to_string(i), true));
    return posts;
}

struct MomentRun : ::testing::Test {
    std::unique_ptr<Harness> h;
    void start(const json& scenario_json) {
        h = std::make_unique<Harness>(scenario_json);
        quick_settings(*h);
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
    }
    // The log's "HH:MM:SS" of the first line holding text, as seconds of the day.
    int logged_at(const std::string& text) {
        for (const auto& line : h->log_lines()) {
            if (line.find(text) == std::string::npos || line.size() < 8) continue;
            return std::stoi(line.substr(0, 2)) * 3600 + std::stoi(line.substr(3, 2)) * 60 +
                   std::stoi(line.substr(6, 2));
        }
        ADD_FAILURE() << "no log line holds " << text;
        return 0;
    }
};

}  // namespace

TEST_F(MomentRun, LikesUpToMomentNumInEachInstance) {
    start(scenario({instance(new_posts("甲", 5)), instance(new_posts("乙", 5))}));
    h->set_setting("moment_num", "3");
    const auto outcome = h->call("moment_run");
    EXPECT_EQ(outcome.kind, Kind::Ok);
    EXPECT_TRUE(outcome.value.is_null());

    const std::vector<StatusLine> expected = {
        {"朋友圈点赞 任务开始", "i"},
        {"打开朋友圈", "i"},
        {like_line("甲1", 1), "n"},
        {like_line("甲2", 2), "n"},
        {like_line("甲3", 3), "n"},
        {"共点赞评论3条朋友圈, 任务完成", "i"},
        {"关闭朋友圈", "w"},
        {"打开朋友圈", "i"},
        {like_line("乙1", 1), "n"},
        {like_line("乙2", 2), "n"},
        {like_line("乙3", 3), "n"},
        {"共点赞评论3条朋友圈, 任务完成", "i"},
        {"关闭朋友圈", "w"},
        {"任务结束", "w"},
    };
    EXPECT_EQ(h->status_lines(), expected);
    EXPECT_EQ(likes(*h, 0), json({"甲1", "甲2", "甲3"}));
    EXPECT_EQ(likes(*h, 1), json({"乙1", "乙2", "乙3"}));
    EXPECT_FALSE(app::g().running);
    // Both Moments windows were closed.
    for (auto pid : wechat_pids(*h)) EXPECT_EQ(h->desktop().windows_of(pid).size(), 1u);
}

TEST_F(MomentRun, WithoutWeChatTheRunEndsAfterTheListing) {
    start(scenario({}));
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(h->status_lines(),
              (std::vector<StatusLine>{{"朋友圈点赞 任务开始", "i"},
                                       {"未找到已登录的微信 3.x，请先打开并登录微信", "w"},
                                       {"任务结束", "w"}}));
    // One second after the start line, and the one-second listing of the instances.
    EXPECT_EQ(logged_at("任务结束") - logged_at("朋友圈点赞 任务开始"), 2);
}

TEST_F(MomentRun, MomentNumZeroOnlyOpensAndClosesTheWindow) {
    start(scenario({instance(new_posts("甲", 2)), instance(new_posts("乙", 2))}));
    h->set_setting("moment_num", "0");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈点赞 任务开始", "打开朋友圈", "共点赞评论0条朋友圈, 任务完成",
                                                   "关闭朋友圈", "打开朋友圈", "共点赞评论0条朋友圈, 任务完成",
                                                   "关闭朋友圈", "任务结束"}));
    EXPECT_TRUE(likes(*h, 0).empty());
}

TEST_F(MomentRun, AnInstanceThatIsNotSignedInIsPassedOver) {
    json signed_out = {{"signed_in", false}};
    start(scenario({signed_out, instance(new_posts("乙", 2))}));
    h->set_setting("moment_num", "1");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{{"朋友圈点赞 任务开始", "i"},
                                                          {"微信没有正常登录", "w"},
                                                          {"打开朋友圈", "i"},
                                                          {like_line("乙1", 1), "n"},
                                                          {"共点赞评论1条朋友圈, 任务完成", "i"},
                                                          {"关闭朋友圈", "w"},
                                                          {"任务结束", "w"}}));
}

TEST_F(MomentRun, AMissingMomentsWindowEndsTheWholeTask) {
    start(scenario({instance(new_posts("甲", 2), {{"moments_window_missing", true}}), instance(new_posts("乙", 2))}));
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_EQ(h->status_lines(),
              (std::vector<StatusLine>{
                  {"朋友圈点赞 任务开始", "i"},
                  {"打开朋友圈", "i"},
                  {"激活朋友圈报错, 请确认已经正常登录微信. 任务执行时请勿使用键盘鼠标, 且电脑不能进入屏保", "e"}}));
    EXPECT_TRUE(likes(*h, 1).empty());  // the second instance was not reached
    EXPECT_TRUE(app::g().running);      // the entry's closing steps did not run
}

TEST_F(MomentRun, WithoutACloseButtonTheWindowStaysAndTheTaskGoesOn) {
    start(scenario({instance(new_posts("甲", 2), {{"close_button_missing", true}}), instance(new_posts("乙", 2))}));
    h->set_setting("moment_num", "1");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈点赞 任务开始", "打开朋友圈", like_line("甲1", 1),
                                                   "共点赞评论1条朋友圈, 任务完成", "打开朋友圈", like_line("乙1", 1),
                                                   "共点赞评论1条朋友圈, 任务完成", "关闭朋友圈", "任务结束"}));
    const auto pids = wechat_pids(*h);
    EXPECT_EQ(h->desktop().windows_of(pids[0]).size(), 2u);  // its Moments window is still open
    EXPECT_EQ(h->desktop().windows_of(pids[1]).size(), 1u);
}

TEST_F(MomentRun, ASettingThatIsNotANumberFailsTheCall) {
    start(scenario({instance(new_posts("甲", 2))}));
    h->set_setting("moment_num", "三");
    const auto outcome = h->call("moment_run");
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_NE(outcome.error.find("三"), std::string::npos) << outcome.error;
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈点赞 任务开始", "打开朋友圈"}));
}

TEST_F(MomentRun, TheNicknameFilterChoosesThePosts) {
    json posts = {post("李雷"), post("张一"), post("王五"), post("张二"), post("张三")};
    for (int i = 0; i < 5; ++i) posts.push_back(post("旧友", true));  // room to scroll
    start(scenario({instance(posts)}));
    h->set_setting("moment_num", "2");
    h->set_setting("moment_nickname_mode", "1");
    h->set_setting("moment_nickname_in", "张");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(likes(*h), json({"张一", "张二"}));
    EXPECT_EQ(count_of(*h, like_line("张一", 1)), 1);
    EXPECT_EQ(count_of(*h, like_line("张二", 2)), 1);
}

// A pass that takes no post still lets time pass, so the Shift comes.
TEST_F(MomentRun, AFilterThatRejectsEveryPostLeavesThemAllUntilShift) {
    json long_feed = instance(new_posts("甲", 4));
    long_feed["older_posts"] = 1000;  // a feed that goes on for longer than the run
    start(scenario({long_feed}));
    h->set_setting("moment_nickname_mode", "3");
    h->desktop().schedule_shift(60);
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_TRUE(likes(*h).empty());
    EXPECT_EQ(texts(*h), (std::vector<std::string>{"朋友圈点赞 任务开始", "打开朋友圈", "手动退出, 任务结束"}));
}

TEST_F(MomentRun, CommentModeCommentsOnEachLikedPostWithATemplate) {
    start(scenario({instance(new_posts("甲", 8))}));
    h->set_setting("moment_num", "4");
    h->set_setting("moment_mode", "2");
    const std::vector<std::string> templates = {"模板一", "模板二", "模板三", "模板四"};
    for (int i = 0; i < 4; ++i) h->set_setting("moment_content" + std::to_string(i + 1), templates[i]);
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);

    const json liked = likes(*h);
    const json made = comments(*h);
    ASSERT_EQ(liked.size(), 4u);
    ASSERT_EQ(made.size(), 4u);
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i]["on"], liked[i]);
        EXPECT_NE(std::find(templates.begin(), templates.end(), made[i]["text"].get<std::string>()), templates.end())
            << made[i];
        EXPECT_EQ(count_of(*h, "评论: [" + liked[i].get<std::string>() + "]"), 1);
    }
    // Each comment line follows its like line.
    const auto lines = texts(*h);
    const auto first_like = std::find(lines.begin(), lines.end(), like_line(liked[0], 1));
    ASSERT_NE(first_like, lines.end());
    EXPECT_EQ(*(first_like + 1), "评论: [" + liked[0].get<std::string>() + "]");
}

TEST_F(MomentRun, ACommentModeThatIsNotANumberSkipsTheComments) {
    start(scenario({instance(new_posts("甲", 4))}));
    h->set_setting("moment_num", "2");
    h->set_setting("moment_mode", "二");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(likes(*h).size(), 2u);
    EXPECT_TRUE(comments(*h).empty());
    EXPECT_EQ(count_of(*h, "评论过程出错, 继续"), 2);
}

// The feed's end: the liker says how many it liked and ends, as when it has its count.
TEST_F(MomentRun, WithTooFewNewPostsTheLikerEndsAtTheFeedsEnd) {
    start(scenario({instance(new_posts("甲", 2, 3))}));
    h->set_setting("moment_num", "5");
    h->desktop().schedule_shift(600);  // ends a loop without end
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(likes(*h), json({"甲1", "甲2"}));
    const auto all = h->status_lines();
    ASSERT_GE(all.size(), 3u);
    const std::vector<StatusLine> last_lines(all.end() - 3, all.end());
    EXPECT_EQ(last_lines, (std::vector<StatusLine>{{"已到朋友圈底部, 没有更多动态, 本次共点赞2条", "i"},
                                                   {"关闭朋友圈", "w"},
                                                   {"任务结束", "w"}}));
}

// The first post is liked at t = 6.01 s, its delay of 1 second ends at 7.01 s; the
// comment's two pauses end at 8.01 s and 9.01 s, and the stop check after Ctrl+V sits
// inside the comment block.
TEST_F(MomentRun, ShiftMetAtAStopCheckOutsideTheBlocksEndsTheTaskThere) {
    start(scenario({instance(new_posts("甲", 3))}));
    h->set_setting("moment_num", "3");
    h->desktop().schedule_shift(6.5);  // during the like's delay
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{{"朋友圈点赞 任务开始", "i"},
                                                          {"打开朋友圈", "i"},
                                                          {like_line("甲1", 1), "n"},
                                                          {"手动退出, 任务结束", "e"}}));
    EXPECT_EQ(likes(*h), json({"甲1"}));
}

TEST_F(MomentRun, ShiftInsideTheCommentBlockIsCaughtThereAndEndsTheTaskAtTheNextCheck) {
    start(scenario({instance(new_posts("甲", 3))}));
    h->set_setting("moment_num", "3");
    h->set_setting("moment_mode", "2");
    h->desktop().schedule_shift(8.5);  // during the pause before Ctrl+V
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{{"朋友圈点赞 任务开始", "i"},
                                                          {"打开朋友圈", "i"},
                                                          {like_line("甲1", 1), "n"},
                                                          {"手动退出, 任务结束", "e"},
                                                          {"评论过程出错, 继续", "e"}}));
    EXPECT_TRUE(comments(*h).empty());
    EXPECT_EQ(likes(*h), json({"甲1"}));
}

// The first post's comment button shows late: the step waits for it (up to a second),
// and a Shift pressed meanwhile meets the stop check inside the liked-post block.
TEST_F(MomentRun, ShiftInsideTheLikedPostBlockIsCaughtThereAndEndsTheTaskAtTheNextCheck) {
    start(scenario({instance(new_posts("甲", 3))}));
    const platform::Pid pid = wechat_pids(*h).at(0);
    auto& desktop = h->desktop();
    // The test takes part in virtual time until the call's worker runs, so the helper
    // thread's sleeps cannot carry time past the Shift press before the task has begun.
    platform::ClockParticipant test_thread(h->clock());
    auto late_button = platform::participant_thread(h->clock(), [&] {
        platform::sim::NodePtr item, button;
        while (!button) {
            h->clock().sleep_for(0.1);
            std::lock_guard lock(desktop.mutex());
            for (auto* window : desktop.windows_of(pid)) {
                if (window->root->info.name != "朋友圈" || window->root->children.empty()) continue;
                for (const auto& child : window->root->children)
                    if (child->info.control_type == platform::ControlType::List && !child->children.empty())
                        item = child->children.front();
            }
            if (item) {
                button = item->children.front();
                item->remove_child(button);
            }
        }
        h->clock().sleep_until(6.5);
        std::lock_guard lock(desktop.mutex());
        item->append(button);
    });
    desktop.schedule_shift(6.3);
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    {
        platform::ClockBlocked joining(h->clock());
        late_button.join();
    }
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{{"朋友圈点赞 任务开始", "i"},
                                                          {"打开朋友圈", "i"},
                                                          {"手动退出, 任务结束", "e"},
                                                          {"判断是否已经点过赞时报错, 继续", "e"}}));
    EXPECT_TRUE(likes(*h).empty());
}

TEST_F(MomentRun, FourFailedLikesEndTheTask) {
    start(scenario({instance(new_posts("甲", 8))}));
    h->set_setting("moment_delay_time", "一秒");  // every like fails at its delay
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{{"朋友圈点赞 任务开始", "i"},
                                                          {"打开朋友圈", "i"},
                                                          {like_line("甲1", 1), "n"},
                                                          {"点赞出错, 重试 2 次", "e"},
                                                          {like_line("甲2", 2), "n"},
                                                          {"点赞出错, 重试 3 次", "e"},
                                                          {like_line("甲3", 3), "n"},
                                                          {"点赞出错, 重试 4 次", "e"},
                                                          {like_line("甲4", 4), "n"},
                                                          {"点赞出错, 重试 5 次", "e"},
                                                          {"达到最大错误次数，任务结束", "e"}}));
    EXPECT_EQ(likes(*h), json({"甲1", "甲2", "甲3", "甲4"}));
    // Why the task ended is in the log (the day's log file in production), after the
    // line that ended it.
    const auto log = h->log_lines();
    const auto ended = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find("达到最大错误次数，任务结束") != std::string::npos;
    });
    ASSERT_NE(ended, log.end());
    EXPECT_NE(std::find(ended, log.end(), "Traceback (click_moment): invalid literal for int() with base 10: '一秒'"),
              log.end());
}

TEST_F(MomentRun, TwentyNineFailedListLookupsEndTheTask) {
    start(scenario({instance(new_posts("甲", 2), {{"moments_list_missing", true}})}));
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    EXPECT_EQ(h->status_lines(), (std::vector<StatusLine>{{"朋友圈点赞 任务开始", "i"},
                                                          {"打开朋友圈", "i"},
                                                          {"获取朋友圈列表出错, 请确认网络正常, 且电脑不能进入屏保", "e"}}));
    std::vector<std::string> retries;
    for (const auto& line : h->log_lines())
        if (line.rfind("获取朋友圈列表出错, 重试", 0) == 0) retries.push_back(line);
    ASSERT_EQ(retries.size(), 29u);
    EXPECT_EQ(retries.front(), "获取朋友圈列表出错, 重试 2 次 e");
    EXPECT_EQ(retries.back(), "获取朋友圈列表出错, 重试 30 次 e");
}
