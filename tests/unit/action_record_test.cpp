#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/services.h"
#include "store/db_actions.h"
#include "store/db_utils.h"
#include "store_fixture.h"

namespace {

using nlohmann::json;
namespace db_actions = store::db_actions;

constexpr const char* message = db_actions::kind_message;
constexpr const char* like = db_actions::kind_like;
constexpr const char* comment = db_actions::kind_comment;

// 2026-03-01 23:50:00 in UTC, the zone these tests run in: ten minutes before a new day.
class ActionRecord : public store_testing::StoreTestAtTime {
protected:
    ActionRecord() : StoreTestAtTime(1772409000) {}
    void record(const std::string& account, const char* kind, const std::string& target,
                const std::string& text = "") {
        ASSERT_EQ(db_actions::record_action({"3.x", account, kind, target, text}), std::nullopt);
    }
    long long count(const std::string& account, const char* kind) { return db_actions::count_today(account, kind); }
};

TEST_F(ActionRecord, RowsAreCountedPerAccountAndKindForTheCalendarDay) {
    EXPECT_EQ(db_actions::now_text(), "2026-03-01 23:50:00");
    record("甲", message, "张三", " 你好");
    record("甲", message, "李四", " 您好");
    record("甲", like, "post 1");
    record("第 2 个微信", comment, "post 1", "点赞");
    EXPECT_EQ(db_actions::today_counts(),
              json::parse(R"([{"family":"3.x","account":"甲","kind":"like","count":1},
                              {"family":"3.x","account":"甲","kind":"message","count":2},
                              {"family":"3.x","account":"第 2 个微信","kind":"comment","count":1}])"));
    EXPECT_EQ(count("甲", message), 2);
    EXPECT_EQ(count("第 2 个微信", message), 0);

    clock_.sleep_for(10 * 60);  // midnight: a new day begins with nothing counted
    EXPECT_EQ(db_actions::today_text(), "2026-03-02");
    EXPECT_EQ(count("甲", message), 0);
    EXPECT_EQ(db_actions::today_counts(), json::array());
    record("甲", message, "王五", " 好呀");
    EXPECT_EQ(count("甲", message), 1);

    // The page reads the table through the generic table methods, newest first.
    const json rows = store::db_utils::select("actions", json{{"account", "甲"}, {"kind", "message"}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["target"], "王五");
    EXPECT_EQ(rows[0]["time"], "2026-03-02 00:00:00");
    EXPECT_EQ(rows[2]["text"], " 你好");
    EXPECT_TRUE(log().empty());
}

TEST_F(ActionRecord, WhatAnAccountDidIsAskedByAccountKindAndTarget) {
    record("甲", like, "张三:春天");
    record("甲", message, "李四", " 你好");
    clock_.sleep_for(3600);
    record("甲", message, "李四", " 您好");
    struct Case {
        std::string account, post;
        bool liked;
    };
    for (const auto& [account, post, liked] : std::vector<Case>{
             {"甲", "张三:春天", true}, {"乙", "张三:春天", false}, {"甲", "张三:夏天", false}, {"甲", "李四", false}})
        EXPECT_EQ(db_actions::has_liked(account, post), liked) << account << " " << post;

    struct Since {
        std::string account, contact, since;
        std::optional<std::string> last;
    };
    for (const auto& [account, contact, since, last] : std::vector<Since>{
             {"甲", "李四", "", "2026-03-02 00:50:00"},
             {"甲", "李四", "2026-03-02 00:50:00", "2026-03-02 00:50:00"},
             {"甲", "李四", "2026-03-02 00:50:01", std::nullopt},
             {"乙", "李四", "", std::nullopt},
             {"甲", "张三:春天", "", std::nullopt},  // a like is no message
         })
        EXPECT_EQ(db_actions::last_message_since(account, contact, "", since), last) << account << " " << since;
}

TEST_F(ActionRecord, RowsOlderThanTheKeptDaysGoAtThePreparationAndExportTakesADayRange) {
    record("甲", message, "day 1");
    clock_.sleep_for(24 * 3600.0);
    record("甲", message, "day 2");
    clock_.sleep_for(db_actions::kept_days * 24 * 3600.0 - 60);
    record("甲", message, "day 91");
    EXPECT_EQ(db_actions::rows_between("2026-03-01", "2026-03-02").size(), 2u);

    db_actions::prepare();  // "day 1" is more than 90 days old now, "day 2" just under
    const json rows = db_actions::rows_between("2000-01-01", "2100-01-01");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["target"], "day 2");
    EXPECT_EQ(rows[1]["target"], "day 91");
    EXPECT_EQ(db_actions::rows_between("2026-05-31", "2026-05-31").size(), 1u);
    EXPECT_EQ(db_actions::rows_between("2026-06-01", "2026-06-30").size(), 0u);
}

// A clock moved far ahead or back takes nothing from the record: the prune goes by the
// newest row as well as by now, and the day's budget cannot open again by a clock set
// back a little.
TEST_F(ActionRecord, NoRowGoesBecauseTheClockMovedAndTodayCountsRowsUpToADayAhead) {
    const auto at = [&](const char* when) {
        std::tm local{};
        ASSERT_NE(strptime(when, "%Y-%m-%d %H:%M:%S", &local), nullptr);
        local.tm_isdst = -1;
        clock_.set_wall_time(std::chrono::system_clock::from_time_t(timegm(&local)));
    };
    at("2026-03-01 10:00:00");
    record("甲", message, "张三");
    record("甲", message, "李四");

    at("2026-06-01 10:00:00");  // 92 days ahead: a start there removes nothing
    db_actions::prepare();
    EXPECT_EQ(db_actions::rows_between("2000-01-01", "2100-01-01").size(), 2u);
    record("甲", message, "王五");  // a row written while the clock is far ahead
    at("2026-03-01 12:00:00");      // and back again: nothing goes either
    db_actions::prepare();
    EXPECT_EQ(db_actions::rows_between("2000-01-01", "2100-01-01").size(), 3u);
    // The row from the clock far ahead is kept, not today's, and said once in the log.
    EXPECT_EQ(count("甲", message), 2);
    EXPECT_EQ(db_actions::rows_ahead(), 1);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_NE(log()[0].find("1 条的时间晚于现在一天以上"), std::string::npos) << log()[0];

    at("2026-02-28 23:00:00");  // set back an hour past midnight: the rows of "tomorrow" count
    EXPECT_EQ(count("甲", message), 2);
    at("2026-02-28 09:00:00");  // more than a day before them: they do not
    EXPECT_EQ(count("甲", message), 0);

    // Rows 90 days older than both now and the newest row do go.
    at("2026-06-01 10:00:00");
    record("甲", message, "赵六");
    at("2026-09-01 10:00:00");
    EXPECT_EQ(db_actions::purge_older_than(db_actions::kept_days), 2);  // the two of March 1
    const json rows = db_actions::rows_between("2000-01-01", "2100-01-01");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["target"], "王五");
}

// A message is pending from before its paste until its send is seen; pending rows count
// towards the day, the guard tells them apart, and clearing them lets their contacts be
// messaged again.
TEST_F(ActionRecord, APendingMessageCountsUntilConfirmedOrCleared) {
    const auto first = db_actions::record_pending({"3.x", "甲", message, "张三", " 你好", "id1"});
    const auto second = db_actions::record_pending({"3.x", "甲", message, "李四", " 您好", "id2"});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(count("甲", message), 2);
    db_actions::confirm_sent(*first);
    struct Case {
        const char* contact;
        const char* id;
        bool pending;
        bool found;
    };
    for (const auto& [contact, id, pending, found] : std::vector<Case>{
             {"张三", "id1", false, true}, {"张三", "id1", true, false},
             {"李四", "id2", false, false}, {"李四", "id2", true, true}})
        EXPECT_EQ(db_actions::last_message_since("甲", contact, id, "", pending).has_value(), found)
            << contact << (pending ? " pending" : " sent");
    const json listed = db_actions::pending_messages();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["target"], "李四");
    EXPECT_EQ(listed[0]["id"], *second);
    EXPECT_EQ(db_actions::clear_pending({*first}), 0);  // a confirmed row is no pending one
    EXPECT_EQ(db_actions::clear_pending(), 1);
    EXPECT_EQ(db_actions::pending_messages(), json::array());
    EXPECT_EQ(count("甲", message), 1);
}

// A table made before messages were pending gets the column at the start, its rows sent.
TEST_F(ActionRecord, AnOlderTableGetsTheStatusColumnWithItsRowsSent) {
    raw_connection().execute(
        "CREATE TABLE actions (id INTEGER PRIMARY KEY, time TEXT NOT NULL, family TEXT NOT NULL, "
        "account TEXT NOT NULL, kind TEXT NOT NULL, target TEXT NOT NULL, text TEXT NOT NULL DEFAULT '', "
        "contact_id TEXT NOT NULL DEFAULT '')");
    raw_connection().execute(
        "INSERT INTO actions (time, family, account, kind, target) VALUES ('2026-03-01 09:00:00', '3.x', '甲', "
        "'message', '张三')");
    db_actions::prepare();
    EXPECT_TRUE(log().empty()) << log()[0];
    EXPECT_TRUE(db_actions::last_message_since("甲", "张三", "", "").has_value());
    EXPECT_EQ(db_actions::pending_messages(), json::array());
}

TEST_F(ActionRecord, AFailedWriteIsLoggedAndReturnedAndAFailedQueryReachesTheCaller) {
    // A table of another shape (made by hand) cannot take a row.
    raw_connection().execute("CREATE TABLE actions (id INTEGER PRIMARY KEY, time TEXT)");
    const auto failure = db_actions::record_action({"3.x", "甲", message, "张三", " 你好"});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(log(), (std::vector<std::string>{"actions 插入时报错 record_action: " + *failure}));
    clear_log();
    EXPECT_ANY_THROW(db_actions::count_today("甲", message));
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].rfind("actions 查询数据出错 count_today: ", 0), 0u) << log()[0];
}

}  // namespace
