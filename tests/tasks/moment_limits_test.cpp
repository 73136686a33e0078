// The Moments liker under daily limits: the record of its likes and comments, the
// limit's line, and the refresh liker waiting for the next day.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "moment_test_support.h"
#include "store/db_actions.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;
namespace db_actions = store::db_actions;

namespace {

json fresh_feed(int n, const std::string& prefix) {
    json posts = json::array();
    for (int i = 0; i < n; ++i) posts.push_back(post(prefix + std::to_string(i)));
    for (int i = 0; i < 2; ++i) posts.push_back(post(prefix + "旧" + std::to_string(i), true));
    return posts;
}

std::string like_limit_line(const std::string& account, int limit) {
    return "[" + account + "] 今日点赞已达上限: [" + std::to_string(limit) + "], 转到下一个微信";
}

std::string comment_limit_line(const std::string& account, int limit) {
    return "[" + account + "] 今日评论已达上限: [" + std::to_string(limit) +
           "], 只点赞, 不再评论";
}

// An instance signed in to this account (its avatar's nickname).
json signed_in(json instance, const std::string& nickname) {
    instance["account"] = nickname;
    return instance;
}

}  // namespace

// Each like and comment is in the record under its post's Name; an account at its like
// cap stops with the limit's line and the next instance goes on; at its comment cap it
// goes on liking without comments, said once.
TEST(MomentLimits, EachCapStopsOnlyItsOwnActionWithOneLineAndTheRecordHoldsEveryAction) {
    struct Case {
        const char* what;
        const char* mode;
        const char* like_limit;
        const char* comment_limit;
        size_t likes_each;
        size_t comments_each;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"likes capped", "1", "2", "", 2, 0, like_limit_line("甲", 2)},
        {"comments capped in the comment mode: likes go on", "2", "", "1", 3, 1, comment_limit_line("甲", 1)},
        {"comment cap 1, like cap 5, five posts", "2", "5", "1", 5, 1, comment_limit_line("甲", 1)},
        {"a comment cap does not hold back likes only", "1", "", "1", 3, 0, ""},
        {"no caps", "2", "0", "", 3, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(scenario({signed_in(instance(fresh_feed(8, "甲")), "甲"), signed_in(instance(fresh_feed(8, "乙")), "乙")}));
        quick_settings(h);
        h.set_setting("moment_mode", c.mode);
        h.set_setting("moment_num", c.likes_each == 5 ? "10" : "3");
        h.set_setting("moment_daily_like_limit", c.like_limit);
        h.set_setting("moment_daily_comment_limit", c.comment_limit);
        ASSERT_EQ(h.call("moment_run").kind, Kind::Ok);
        EXPECT_EQ(likes(h, 0).size(), c.likes_each);
        EXPECT_EQ(likes(h, 1).size(), c.likes_each);
        EXPECT_EQ(comments(h, 0).size(), c.comments_each);
        EXPECT_EQ(comments(h, 1).size(), c.comments_each);
        if (!c.line.empty()) {
            EXPECT_EQ(count_of(h, c.line), 1);
        }
        const json counts = db_actions::today_counts();
        std::map<std::string, long long> by_kind;
        for (const auto& row : counts)
            if (row["account"] == "甲") by_kind[row["kind"].get<std::string>()] = row["count"];
        EXPECT_EQ(by_kind["like"], static_cast<long long>(c.likes_each));
        EXPECT_EQ(by_kind["comment"], static_cast<long long>(c.comments_each));
        // Under the post's Name: the poster, ":" and the text.
        EXPECT_TRUE(db_actions::has_liked("甲", likes(h, 0)[0].get<std::string>() + ":动态"));
        EXPECT_FALSE(db_actions::has_liked("乙", likes(h, 0)[0].get<std::string>() + ":动态"));
        h.release_stop_watcher();
    }
}

// The refresh liker at its cap: one line that day, Moments left closed, and it waits
// for the next day, when the account likes again.
TEST(MomentLimits, TheRefreshLikerWaitsForTheNextDayForAnAccountAtItsCap) {
    setenv("TZ", "UTC", 1);
    tzset();
    const json arrivals = json::array({{{"at", 86400 + 60}, {"nickname", "明天一"}, {"text", "新"}},
                                       {{"at", 86400 + 61}, {"nickname", "明天二"}, {"text", "新"}}});
    Harness h(scenario({signed_in(instance(fresh_feed(5, "今天"), json::object(), arrivals), "甲")}));
    quick_settings(h);
    h.set_setting("moment_num_2", "5");
    h.set_setting("moment_refresh_time", "60");
    h.set_setting("moment_daily_like_limit", "2");
    h.desktop().schedule_shift(86400 + 4 * 3600);
    EXPECT_EQ(h.call("moment_run_refresh").kind, Kind::Aborted);

    std::map<std::string, std::vector<std::string>> liked_by_day;
    for (const auto& row : db_actions::rows_between("2000-01-01", "2100-01-01"))
        liked_by_day[row["time"].get<std::string>().substr(0, 10)].push_back(row["target"].get<std::string>());
    ASSERT_EQ(liked_by_day.size(), 2u);
    EXPECT_EQ(liked_by_day.begin()->second.size(), 2u);
    EXPECT_EQ(liked_by_day.rbegin()->second.size(), 2u);
    EXPECT_EQ(liked_by_day.rbegin()->second.front().rfind("明天", 0), 0u);
    EXPECT_EQ(count_of(h, like_limit_line("甲", 2)), 2);  // once each day
    EXPECT_GE(count_of(h, "所有微信今日已达上限, 明天继续"), 1);
}

// The refresh liker with one account reaching its cap and another WeChat that cannot be
// brought to the front: the cycle in which the cap is met waits its time, and the next
// one, where every instance that could be opened is at its cap, waits for the next day;
// it never spins.
TEST(MomentLimits, TheRefreshLikerWaitsItsCycleWhenOneAccountIsAtItsCapAndAnotherCannotBeOpened) {
    json stuck = signed_in(instance(fresh_feed(3, "乙")), "乙");
    stuck["refuse_foreground"] = true;
    Harness h(scenario({signed_in(instance(fresh_feed(3, "甲")), "甲"), stuck}));
    quick_settings(h);
    h.set_setting("moment_num_2", "5");
    h.set_setting("moment_refresh_time", "10");
    h.set_setting("moment_daily_like_limit", "2");
    const double start = h.clock().now();
    h.desktop().schedule_shift(start + 3600);
    EXPECT_EQ(h.call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_EQ(likes(h, 0).size(), 2u);
    const auto all = texts(h);
    const std::vector<std::string> after_the_likes(all.begin() + 3, all.end());
    EXPECT_EQ(after_the_likes,
              (std::vector<std::string>{like_limit_line("甲", 2), "微信没有正常登录",
                                        "等待10分钟后刷新朋友圈, 请勿操作键盘鼠标", "微信没有正常登录",
                                        "所有微信今日已达上限, 明天继续", "手动退出, 任务结束",
                                        "1 个微信: 点赞 2, 评论 0, 消息 0"}));
}

// A cap that the page would not have saved refuses the liker, naming the setting.
TEST(MomentLimits, ABadCapRefusesTheLikerNamingTheSetting) {
    struct Case {
        std::string key, value, label;  // the label: the field's name on the page
    };
    for (const auto& [key, value, label] :
         std::vector<Case>{{"moment_daily_like_limit", "1.5", "每个微信每天最多点赞"},
                           {"moment_daily_comment_limit", "-2", "每个微信每天最多评论"}}) {
        SCOPED_TRACE(key + " = " + value);
        Harness h(scenario({signed_in(instance(fresh_feed(3, "甲")), "甲")}));
        quick_settings(h);
        h.set_setting(key, value);
        EXPECT_EQ(h.call("moment_run").kind, Kind::Failed);
        EXPECT_EQ(count_of(h, "设置\"" + label + "\"的值 [" + value +
                                  "] 不是 0 到 99999 之间的整数, 任务没有开始, 请在\"账号安全\"里改正"),
                  1);
        EXPECT_TRUE(likes(h).empty());
        h.release_stop_watcher();
    }
}
