// Account safety end to end: the daily limits, the guard against greeting a contact
// twice, the broadcast's preview and the record that outlasts a killed program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/db_actions.h"
#include "store/db_conn.h"
#include "support/temp_folder.h"
#include "tasks/contract_support.h"

using namespace contract_tests;
using Kind = platform::CallOutcome::Kind;
namespace db_actions = store::db_actions;

namespace {

// The contacts messaged by this account, as the record has them, oldest first.
std::vector<std::string> recorded(const std::string& account) {
    std::vector<std::string> names;
    for (const auto& row : db_actions::rows_between("2000-01-01", "2100-01-01"))
        if (row["account"] == account && row["kind"] == "message") names.push_back(row["target"].get<std::string>());
    return names;
}

std::vector<std::string> numbered_names(int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i < to; ++i) names.push_back("c" + std::to_string(i));
    return names;
}

const char* const limit_line_1 = "[第 1 个微信] 今日消息已达上限 contract_daily_limit: [10], 转到下一个微信";

}  // namespace

// 30 contacts and a limit of 10: ten messages, the limit's line, then the next instance.
// A second run the same day sends this account nothing; the next day it sends again, to
// contacts it has not greeted.
TEST_F(ContractTask, ADailyLimitStopsTheAccountForTheDayAndTheNextInstanceGoesOn) {
    start(scenario({instance(numbered(30)), instance(numbered(3, "b"))}));
    set("contract_daily_limit", "10");
    ASSERT_EQ(run().kind, Kind::Aborted);  // the second list's end ends the run
    EXPECT_EQ(messaged(0), numbered_names(0, 10));
    EXPECT_EQ(messaged(1), (std::vector<std::string>{"bc0", "bc1", "bc2"}));
    const auto all = lines();
    const auto limit = std::find(all.begin(), all.end(), StatusLine{limit_line_1, "w"});
    ASSERT_NE(limit, all.end());
    EXPECT_EQ(*(limit - 1), (StatusLine{"已发送好友数量: [10]", "n"}));
    EXPECT_EQ(*(limit + 1), (StatusLine{"打开通讯录", "n"}));  // the next instance
    EXPECT_EQ(std::count(all.begin(), all.end(), StatusLine{limit_line_1, "w"}), 1);
    EXPECT_EQ(recorded("第 1 个微信"), numbered_names(0, 10));
    EXPECT_EQ(db_actions::count_today("第 2 个微信", "message"), 3);

    run();  // the same day: nothing more for this account
    EXPECT_EQ(messaged(0).size(), 10u);
    EXPECT_EQ(messaged(1).size(), 3u);  // and the other one has greeted everyone already
    EXPECT_TRUE(has_line(limit_line_1, "w"));

    h->clock().sleep_for(24 * 3600);  // the next day
    set("contract_skip_num", "0");
    run();
    EXPECT_EQ(messaged(0), numbered_names(0, 20));
    EXPECT_EQ(recorded("第 1 个微信"), numbered_names(0, 20));
    EXPECT_EQ(messaged(1).size(), 3u);
}

// The skip count is one number for every account, and counts messages, not contacts: in
// a tag-filtered run the next run starts among contacts already greeted. The record
// passes those over, and after 从头开始 (skip count 0) each account greets every tagged
// contact of its own exactly once, though both accounts know contacts of the same name.
TEST_F(ContractTask, TwoAccountsWithATagFilterAndTheSkipCountGreetEveryTaggedContactOnce) {
    auto contacts = [](const std::string& id_prefix) {
        json list = json::array();
        for (int i = 0; i < 8; ++i) {
            json more = json::object();
            if (i == 1 || i == 3 || i == 5 || i == 6) more["tags"] = "客户";
            list.push_back(contact("c" + std::to_string(i), id_prefix + std::to_string(i), more));
        }
        return list;
    };
    start(scenario({instance(contacts("a")), instance(contacts("b"))}));
    set("contract_tag_mode", "1");
    set("contract_tag_in", "客户");
    set("contract_num", "1");
    run();
    run();
    set("contract_skip_num", "0");  // 从头开始
    set("contract_num", "2");
    run();
    const std::vector<std::string> tagged = {"c1", "c3", "c5", "c6"};
    for (size_t account = 0; account < 2; ++account) {
        SCOPED_TRACE("account " + std::to_string(account + 1));
        auto names = messaged(account);
        EXPECT_EQ(names, tagged);
        EXPECT_EQ(recorded("第 " + std::to_string(account + 1) + " 个微信"), tagged);
    }
    int passed_over = 0;
    for (const auto& line : lines()) passed_over += line.text.rfind("跳过 [c", 0) == 0;
    // Each account: c1 in its second run, then c1 and c3 after 从头开始.
    EXPECT_EQ(passed_over, 2 * (1 + 2));
}

// The guard's window: a contact greeted before the templates changed, or longer ago than
// contract_no_repeat_days, is greeted again; "0" turns the guard off.
TEST_F(ContractTask, TheRepeatGuardCountsFromTheLastTemplateChangeAndForTheSetDays) {
    struct Case {
        const char* what;
        const char* days;
        double wait_days;
        bool change_templates;
        size_t second_run_messages;
    };
    const Case cases[] = {
        {"the same templates, a day later", "30", 1, false, 0},
        {"templates changed", "30", 0, true, 3},
        {"longer ago than the set days", "2", 3, false, 3},
        {"the guard off", "0", 0, false, 3},
        {"an empty setting is off too", "", 0, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(scenario({instance(numbered(3))}));
        set("contract_no_repeat_days", c.days);
        run();
        ASSERT_EQ(messaged().size(), 3u);
        h->clock().sleep_for(c.wait_days * 24 * 3600 + 1);
        if (c.change_templates) set("contract_content2", "新的问候");
        set("contract_skip_num", "0");
        run();
        EXPECT_EQ(messaged().size(), 3u + c.second_run_messages);
        TearDown();
    }
}

// The preview walks as a run does (tag filter, skip count, message count, limits and the
// guard) and lists exactly whom the run then messages; WeChat receives nothing and no
// chat is opened.
TEST_F(ContractTask, ThePreviewListsExactlyWhomTheRunMessagesAndSendsNothing) {
    auto contacts = [](const std::string& id_prefix) {
        json list = json::array();
        for (int i = 0; i < 12; ++i) {
            json more = json::object();
            if (i % 3 != 1) more["tags"] = i % 2 ? "客户" : "同事";
            list.push_back(contact("c" + std::to_string(i), id_prefix + std::to_string(i), more));
        }
        return list;
    };
    const json setup = scenario({instance(contacts("a")), instance(contacts("b"))});
    auto configure = [this] {
        set("contract_tag_mode", "1");
        set("contract_tag_in", "客户");
        set("contract_skip_num", "2");
        set("contract_num", "3");
        set("contract_daily_limit", "2");
        set("contract_nickname_mode", "1");
    };
    start(setup);
    configure();
    const auto preview = h->call("contract_preview");
    ASSERT_EQ(preview.kind, Kind::Ok) << preview.error;
    std::map<std::string, std::vector<std::string>> listed;
    for (const auto& entry : preview.value["recipients"]) {
        listed[entry["account"].get<std::string>()].push_back(entry["name"].get<std::string>());
        EXPECT_EQ(entry["message"], entry["name"].get<std::string>() + " T");
    }
    EXPECT_EQ(preview.value["count"], preview.value["recipients"].size());
    EXPECT_TRUE(messaged(0).empty());
    EXPECT_TRUE(messaged(1).empty());
    EXPECT_TRUE(recorded("第 1 个微信").empty());
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "2");
    for (const auto& line : lines()) EXPECT_EQ(line.text.find("已发送好友数量"), std::string::npos) << line.text;
    EXPECT_TRUE(has_line("预览结束, 将收到消息的好友: [" + std::to_string(preview.value["count"].get<int>()) + "]", "w"));

    start(setup);
    configure();
    run();
    EXPECT_EQ(listed["第 1 个微信"], messaged(0));
    EXPECT_EQ(listed["第 2 个微信"], messaged(1));
    EXPECT_EQ(messaged(0), (std::vector<std::string>{"c3", "c5"}));  // c2: 同事; then the limit
}

TEST_F(ContractTask, ThePreviewEndsAtTheStopKeyAndWaitsItsTurnBehindAnotherTask) {
    start(scenario({instance(numbered(30))}));
    h->desktop().schedule_shift(20);
    EXPECT_EQ(h->call("contract_preview").kind, Kind::Aborted);
    EXPECT_TRUE(has_line("手动退出, 任务结束", "e"));
    EXPECT_TRUE(messaged().empty());

    start(scenario({instance(numbered(30))}));
    auto broadcast = h->start_call("contract_run");
    h->clock().sleep_for(10);
    const auto refused = h->call("contract_preview");
    EXPECT_EQ(refused.kind, Kind::Ok);
    EXPECT_EQ(refused.value, nullptr);
    EXPECT_TRUE(has_line("已有任务在运行, 请先停止当前任务", "w"));
    h->desktop().schedule_shift(h->clock().now());
    broadcast->wait();
}

// A program killed while it broadcasts: every message the simulated WeChat received is
// in the record, since a message's row is written before its send.
TEST(ActionRecordOnAKill, EveryMessageWeChatReceivedIsInTheRecord) {
    testing_support::TempFolder work("wxkill"), appdata("wxkill-app");
    json contacts = json::array();
    for (int i = 0; i < 30; ++i) contacts.push_back(contact("联系人" + std::to_string(i), "id" + std::to_string(i)));
    std::ofstream(work / "scenario.json") << json{{"instances", {{{"contacts", contacts}}}}}.dump();
    const auto journal = work / "journal.txt";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(work.path().c_str()) != 0) _exit(127);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("APPDATA", appdata.path().c_str(), 1);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        // Real time, so that the kill meets the run under way: about a message a few seconds.
        execl(WX_MAIN_EXE, WX_MAIN_EXE, "--headless", "--sim-scenario", "scenario.json", "--sim-journal",
              "journal.txt", "--call", "update_dict", R"(["contract_delay_time", "0"])", "--call", "contract_run",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    auto journal_lines = [&] {
        std::vector<json> lines;
        std::ifstream in(journal);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(json::parse(line));
        return lines;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // One message received is enough: the kill then falls in the run (the next message's
    // steps, its record's write among them), which is what the record must survive.
    while (journal_lines().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto received = journal_lines();
    ASSERT_GE(received.size(), 1u);
    store::db_conn::Connection connection((work / "app.db").string(), std::chrono::seconds(5));
    auto rows = connection.prepare("SELECT target, text FROM actions WHERE kind = 'message' ORDER BY id");
    std::vector<std::pair<std::string, std::string>> in_record;
    while (rows.step()) in_record.emplace_back(rows.column_text(0), rows.column_text(1));
    for (size_t i = 0; i < received.size(); ++i) {
        ASSERT_LT(i, in_record.size());
        EXPECT_EQ(in_record[i].first, received[i]["to"]);
        EXPECT_EQ(in_record[i].second, received[i]["text"]);
    }
    // At most the message whose send was under way is in the record and not received.
    EXPECT_LE(in_record.size(), received.size() + 1);
}

// The record names an account by the nickname its window shows, else by its place.
TEST_F(ContractTask, TheRecordNamesAnAccountByItsShownNicknameElseByItsPlace) {
    json shown = instance(numbered(2));
    shown["account"] = "甲的微信";
    start(scenario({shown, instance(numbered(2, "b"))}));
    set("contract_num", "2");
    run();
    EXPECT_EQ(recorded("甲的微信"), (std::vector<std::string>{"c0", "c1"}));
    EXPECT_EQ(recorded("第 2 个微信"), (std::vector<std::string>{"bc0", "bc1"}));
}
