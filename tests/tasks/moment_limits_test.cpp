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

std::string like_limit_line(int k, int limit) {
    return "[第 " + std::to_string(k) + " 个微信] 今日点赞已达上限: [" +
           std::to_string(limit) + "], 转到下一个微信";
}

}  // namespace

// Each like and comment is in the record under its post's Name; an account at its cap
// stops with the limit's line and the next instance goes on. A cap of comments counts
// in the comment mode only.
TEST(MomentLimits, EachAccountStopsAtItsCapWithOneLineAndTheRecordHoldsEveryAction) {
    struct Case {
        const char* what;
        const char* mode;
        const char* like_limit;
        const char* comment_limit;
        size_t likes_each;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"likes capped", "1", "2", "", 2, like_limit_line(1, 2)},
        {"comments capped in the comment mode", "2", "", "1", 1,
         "[第 1 个微信] 今日评论已达上限: [1], 转到下一个微信"},
        {"a comment cap does not hold back likes only", "1", "", "1", 3, ""},
        {"no caps", "2", "0", "", 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(scenario({instance(fresh_feed(6, "甲")), instance(fresh_feed(6, "乙"))}));
        quick_settings(h);
        h.set_setting("moment_mode", c.mode);
        h.set_setting("moment_num", "3");
        h.set_setting("moment_daily_like_limit", c.like_limit);
        h.set_setting("moment_daily_comment_limit", c.comment_limit);
        ASSERT_EQ(h.call("moment_run").kind, Kind::Ok);
        EXPECT_EQ(likes(h, 0).size(), c.likes_each);
        EXPECT_EQ(likes(h, 1).size(), c.likes_each);
        if (!c.line.empty()) {
            EXPECT_EQ(count_of(h, c.line), 1);
        }
        const json counts = db_actions::today_counts();
        std::map<std::string, long long> by_kind;
        for (const auto& row : counts)
            if (row["account"] == "第 1 个微信") by_kind[row["kind"].get<std::string>()] = row["count"];
        EXPECT_EQ(by_kind["like"], static_cast<long long>(c.likes_each));
        EXPECT_EQ(by_kind["comment"], std::string(c.mode) == "2" ? static_cast<long long>(c.likes_each) : 0);
        // Under the post's Name: the poster, ":" and the text.
        EXPECT_TRUE(db_actions::has_liked("第 1 个微信", likes(h, 0)[0].get<std::string>() + ":动态"));
        EXPECT_FALSE(db_actions::has_liked("第 2 个微信", likes(h, 0)[0].get<std::string>() + ":动态"));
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
    Harness h(scenario({instance(fresh_feed(5, "今天"), json::object(), arrivals)}));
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
    EXPECT_EQ(count_of(h, like_limit_line(1, 2)), 2);  // once each day
    EXPECT_GE(count_of(h, "所有微信今日已达上限, 明天继续"), 1);
}
