// The history kept across restarts: lines in app.db for a week, in the order the page
// handed them over, and the host API methods the page reads and clears it with.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "store/history.h"
#include "store_fixture.h"
#include "support/harness.h"

namespace {

using store::history::Line;
using store_testing::StoreTest;

constexpr std::int64_t day = 24LL * 60 * 60 * 1000;
constexpr std::int64_t now = 1'800'000'000'000;  // a fixed moment: the tests pass now in

std::vector<std::string> texts(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.text);
    return out;
}

class History : public StoreTest {};

TEST_F(History, LinesComeBackInTheOrderAddedWithTheirTimeAndKind) {
    // Two batches, the second with a line stamped earlier than the first batch's (the
    // page's clock set back): the order is the order handed over.
    store::history::add({{now - 5000, "10:00:00 : 任务开始", "i"}, {now - 4000, "10:00:01 : 第一行\n第二行", "n"}}, now);
    store::history::add({{now - 9000, "09:59:56 : 引号 \" ' 反斜杠 \\", "e"}}, now);
    const auto lines = store::history::recent(now);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"10:00:00 : 任务开始", "10:00:01 : 第一行\n第二行",
                                                      "09:59:56 : 引号 \" ' 反斜杠 \\"}));
    EXPECT_EQ(lines[0].at, now - 5000);
    EXPECT_EQ(lines[2].kind, "e");
}

TEST_F(History, OnlyTheLastSevenDaysAreKept) {
    const struct {
        std::int64_t age;
        bool kept;
    } cases[] = {{8 * day, false}, {7 * day + 1, false}, {7 * day, true}, {6 * day, true}, {0, true}};
    std::vector<Line> lines;
    for (const auto& c : cases) lines.push_back({now - c.age, std::to_string(c.age / day) + "d+" + std::to_string(c.age % day), "n"});
    store::history::add(lines, now);
    std::vector<std::string> expected;
    for (size_t i = 0; i < lines.size(); ++i)
        if (cases[i].kept) expected.push_back(lines[i].text);
    EXPECT_EQ(texts(store::history::recent(now)), expected);
    // A day later the line of seven days is eight days old and is no longer read.
    EXPECT_EQ(store::history::recent(now + day).size(), expected.size() - 1);
}

TEST_F(History, AtMostTheNewestShownLinesComeBack) {
    std::vector<Line> lines;
    for (int i = 0; i < store::history::shown_at_most + 20; ++i) lines.push_back({now, "第" + std::to_string(i) + "行", "n"});
    store::history::add(lines, now);
    const auto back = store::history::recent(now);
    ASSERT_EQ(back.size(), static_cast<size_t>(store::history::shown_at_most));
    EXPECT_EQ(back.front().text, "第20行");
    EXPECT_EQ(back.back().text, "第" + std::to_string(store::history::shown_at_most + 19) + "行");
}

// The table never holds more than kept_at_most lines, whatever a week brings: the
// oldest added go first, and what is read is the newest as before.
TEST_F(History, AtMostTheNewestKeptLinesStayInTheTable) {
    const int more = 150;
    std::vector<Line> lines;
    for (int i = 0; i < store::history::kept_at_most + more; ++i) lines.push_back({now - 1000, "第" + std::to_string(i) + "行", "n"});
    store::history::add(lines, now);
    EXPECT_EQ(single_text("SELECT count(*) FROM history"), std::to_string(store::history::kept_at_most));
    EXPECT_EQ(single_text("SELECT text FROM history ORDER BY id LIMIT 1"), "第" + std::to_string(more) + "行");
    // One more batch, one at a time as the page sends them: the table stays at its bound.
    for (int i = 0; i < 3; ++i) store::history::add({{now, "新" + std::to_string(i), "n"}}, now);
    EXPECT_EQ(single_text("SELECT count(*) FROM history"), std::to_string(store::history::kept_at_most));
    EXPECT_EQ(store::history::recent(now).back().text, "新2");
}

// A line stamped later than now (the page's clock set ahead) is kept as written now: it
// ages and goes with the lines of its day rather than staying for ever.
TEST_F(History, ALineFromTheFutureIsTakenAsWrittenNow) {
    store::history::add({{now + 365 * day, "明年的一行", "n"}, {now - 1000, "刚才", "n"}}, now);
    const auto lines = store::history::recent(now);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].at, now);
    EXPECT_EQ(texts(store::history::recent(now + 7 * day + 1)), std::vector<std::string>{});
}

TEST_F(History, ClearEmptiesItAndADatabaseWithoutTheTableReadsEmpty) {
    EXPECT_TRUE(store::history::recent(now).empty());
    store::history::add({{now, "一行", "n"}}, now);
    store::history::clear();
    EXPECT_TRUE(store::history::recent(now).empty());
}

// Through the host API, as the page calls it: what it adds (each call a connection of
// its own, as after a restart) it reads back, and a clear goes for good.
TEST(HistoryHostApi, WhatThePageAddsItReadsBackAndClearEmptiesIt) {
    // Stamped by the host's clock: the lines must be recent to be kept.
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const nlohmann::json added = {{{"at", stamp}, {"text", "10:00:00 : 朋友圈点赞 任务开始"}, {"kind", "i"}},
                                  {{"at", stamp + 1}, {"text", "10:00:05 : 手动退出, 任务结束"}, {"kind", "e"}}};
    testing_support::Harness harness;
    ASSERT_EQ(harness.call("history_add", nlohmann::json::array({added})).kind, platform::CallOutcome::Kind::Ok);
    const auto read = harness.call("history_get");
    ASSERT_EQ(read.kind, platform::CallOutcome::Kind::Ok) << read.error;
    EXPECT_EQ(nlohmann::json::parse(read.value.dump()), added);  // the keys in any order
    ASSERT_EQ(harness.call("history_clear").kind, platform::CallOutcome::Kind::Ok);
    EXPECT_EQ(harness.call("history_get").value, nlohmann::json::array());
}

}  // namespace
