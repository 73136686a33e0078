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

// The time of this account's message to the contact, as the record has it.
std::string recorded_time(const std::string& account, const std::string& contact) {
    for (const auto& row : db_actions::rows_between("2000-01-01", "2100-01-01"))
        if (row["account"] == account && row["target"] == contact) return row["time"].get<std::string>();
    return "<none>";
}

const std::string safety_unidentified = "未识别的账号";

std::vector<std::string> numbered_names(int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i < to; ++i) names.push_back("c" + std::to_string(i));
    return names;
}

// An instance signed in to this account: its nickname on the avatar and, when given, the
// WeChat id its profile card shows.
json signed_in(json instance, const std::string& nickname, const std::string& wechat_id = "") {
    instance["account"] = nickname;
    instance["account_id"] = wechat_id;
    return instance;
}

const char* const limit_line_1 = "[甲] 今日消息已达上限: [10], 转到下一个微信";

}  // namespace

// 30 contacts and a limit of 10: ten messages, the limit's line, then the next instance.
// A second run the same day sends this account nothing; the next day it sends again, to
// contacts it has not greeted.
TEST_F(ContractTask, ADailyLimitStopsTheAccountForTheDayAndTheNextInstanceGoesOn) {
    start(scenario({signed_in(instance(numbered(30)), "甲"), signed_in(instance(numbered(3, "b")), "乙")}));
    set("contract_daily_limit", "10");
    ASSERT_EQ(run().kind, Kind::Ok);  // the second list's end ends the run, as a whole
    EXPECT_EQ(messaged(0), numbered_names(0, 10));
    EXPECT_EQ(messaged(1), (std::vector<std::string>{"bc0", "bc1", "bc2"}));
    const auto all = lines();
    const auto limit = std::find(all.begin(), all.end(), StatusLine{limit_line_1, "w"});
    ASSERT_NE(limit, all.end());
    EXPECT_EQ(*(limit - 1), (StatusLine{"已发送好友数量: [10]", "n"}));
    EXPECT_EQ(*(limit + 1), (StatusLine{"打开通讯录", "n"}));  // the next instance
    EXPECT_EQ(std::count(all.begin(), all.end(), StatusLine{limit_line_1, "w"}), 1);
    EXPECT_EQ(recorded("甲"), numbered_names(0, 10));
    EXPECT_EQ(db_actions::count_today("乙", "message"), 3);

    run();  // the same day: nothing more for this account
    EXPECT_EQ(messaged(0).size(), 10u);
    EXPECT_EQ(messaged(1).size(), 3u);  // and the other one has greeted everyone already
    EXPECT_TRUE(has_line(limit_line_1, "w"));

    h->clock().sleep_for(24 * 3600);  // the next day
    set("contract_skip_num", "0");
    run();
    EXPECT_EQ(messaged(0), numbered_names(0, 20));
    EXPECT_EQ(recorded("甲"), numbered_names(0, 20));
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
    start(scenario({signed_in(instance(contacts("a")), "甲"), signed_in(instance(contacts("b")), "乙")}));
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
        EXPECT_EQ(recorded(account == 0 ? "甲" : "乙"), tagged);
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
    const json setup =
        scenario({signed_in(instance(contacts("a")), "甲", "wxid_a"), signed_in(instance(contacts("b")), "乙")});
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
    EXPECT_TRUE(recorded("wxid_a").empty());
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "2");
    for (const auto& line : lines()) EXPECT_EQ(line.text.find("已发送好友数量"), std::string::npos) << line.text;
    EXPECT_TRUE(has_line("预览结束, 将收到消息的好友: [" + std::to_string(preview.value["count"].get<int>()) + "]", "w"));

    start(setup);
    configure();
    run();
    EXPECT_EQ(listed["wxid_a"], messaged(0));
    EXPECT_EQ(listed["乙"], messaged(1));
    EXPECT_EQ(messaged(0), (std::vector<std::string>{"c3", "c5"}));  // c2: 同事; then the limit
}

// Over two WeChats whose lists end before the count: the preview lists every contact of
// both, as the run then messages them, and ends with its own line alone.
TEST_F(ContractTask, ThePreviewGoesOnPastAListsEndAndHasOnlyItsOwnEndLine) {
    start(scenario({instance(numbered(3)), instance(numbered(3, "b"))}));
    set("contract_num", "100");
    const auto preview = h->call("contract_preview");
    ASSERT_EQ(preview.kind, Kind::Ok) << preview.error;
    EXPECT_EQ(preview.value["count"], 6);
    const auto all = lines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), (StatusLine{"预览结束, 将收到消息的好友: [6]", "w"}));
    for (const auto& line : all) {
        EXPECT_EQ(line.text.find("通讯录已到末尾"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("任务结束"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("个微信: "), std::string::npos) << line.text;
    }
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
// in the record, since a message's row is written as pending before its paste.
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
    // At most the message whose send was under way is in the record and not received; it
    // is pending, as may be the last one received (its send not yet seen).
    EXPECT_LE(in_record.size(), received.size() + 1);
    auto sent_rows = connection.prepare("SELECT count(*) FROM actions WHERE kind = 'message' AND status = 'sent'");
    ASSERT_TRUE(sent_rows.step());
    const auto sent = sent_rows.column_value(0).get<size_t>();
    EXPECT_LE(sent, received.size());
    EXPECT_GE(sent + 1, received.size());
}

// The record names an account by the WeChat id its profile card shows, else by the
// nickname its window shows; accounts that cannot be read share one name, and so one
// budget and one greeting record.
TEST_F(ContractTask, TheRecordNamesAnAccountByItsIdElseItsNicknameAndUnreadAccountsShareOneBudget) {
    start(scenario({signed_in(instance(numbered(3)), "甲的微信", "wxid_jia"), signed_in(instance(numbered(3, "b")), "乙"),
                    instance(numbered(3, "c")), instance(numbered(3, "d"))}));
    set("contract_num", "2");
    set("contract_daily_limit", "3");
    run();
    EXPECT_EQ(recorded("wxid_jia"), (std::vector<std::string>{"c0", "c1"}));
    EXPECT_EQ(recorded("乙"), (std::vector<std::string>{"bc0", "bc1"}));
    // The two instances without an avatar: three messages between them, the strictest reading.
    EXPECT_EQ(recorded(safety_unidentified), (std::vector<std::string>{"cc0", "cc1", "dc0"}));
    EXPECT_EQ(messaged(3), (std::vector<std::string>{"dc0"}));
    EXPECT_TRUE(has_line("[未识别的账号] 今日消息已达上限: [3], 转到下一个微信", "w"));
    // Each profile card was opened once and closed again: the contacts view came up after it.
    for (size_t index = 0; index < 2; ++index) EXPECT_EQ(h->report()["instances"][index]["messages"].size(), 2u);
}

namespace {

// The record of one program's working directory, carried to the next program (app.db is
// the working directory's).
std::string record_file() {
    std::ifstream in("app.db", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void put_record_file(const std::string& bytes) { std::ofstream("app.db", std::ios::binary | std::ios::trunc) << bytes; }

json weixin4_signed_in(const std::vector<std::string>& names, const std::string& nickname, const std::string& id) {
    json contacts = json::array();
    for (const auto& name : names) contacts.push_back({{"nickname", name}});
    return {{"image_name", "Weixin.exe"}, {"version", "4.1.13.65"}, {"contacts", contacts}, {"account", nickname},
            {"account_id", id}};
}

}  // namespace

// The same 4.x account behind another WeChat in one run and first in the next, the same
// day, with a limit of 2: the limit and the guard follow the account, not its place; a
// fresh account in the first place is not stopped by another's count. Between the two
// runs, in the second case, the program starts once with the clock 91 days ahead.
TEST_F(ContractTask, TheLimitAndTheGuardFollowTheAccountWhateverItsPlaceAndAClockFarAhead) {
    setenv("TZ", "UTC", 1);
    tzset();
    for (const bool clock_far_ahead : {false, true}) {
        SCOPED_TRACE(clock_far_ahead ? "a start with the clock 91 days ahead between the runs" : "two runs");
        const std::vector<std::string> anna = {"安娜", "毕总", "陈思远", "杜若"};
        start(scenario({signed_in(instance(numbered(4, "b")), "乙", "wxid_yi"), weixin4_signed_in(anna, "甲", "wxid_jia")}));
        set("contract_daily_limit", "2");
        run();
        EXPECT_EQ(messaged(0), (std::vector<std::string>{"bc0", "bc1"}));
        EXPECT_EQ(messaged(1), (std::vector<std::string>{"安娜", "毕总"}));
        const std::string record = record_file();
        const auto today = h->clock().wall_time();

        start(scenario({weixin4_signed_in(anna, "甲", "wxid_jia"), signed_in(instance(numbered(4, "c")), "丙", "wxid_bing")}));
        put_record_file(record);
        if (clock_far_ahead) {
            h->clock().set_wall_time(today + std::chrono::hours(24 * 91));
            db_actions::prepare();  // what a start of the program does with the record
            h->clock().set_wall_time(today + std::chrono::minutes(10));
        }
        set("contract_daily_limit", "2");
        run();
        EXPECT_TRUE(messaged(0).empty());  // 甲 has had its two today
        EXPECT_EQ(messaged(1).size(), 2u);  // 丙 is fresh
        EXPECT_TRUE(has_line("[wxid_jia] 今日消息已达上限: [2], 转到下一个微信", "w"));
        EXPECT_EQ(recorded("wxid_jia"), (std::vector<std::string>{"安娜", "毕总"}));
        EXPECT_EQ(recorded("wxid_yi"), (std::vector<std::string>{"bc0", "bc1"}));

        // A higher limit the same day: the guard, too, knows 甲's greetings.
        set("contract_daily_limit", "4");
        set("contract_skip_num", "0");
        run();
        EXPECT_EQ(messaged(0), (std::vector<std::string>{"陈思远", "杜若"}));
        EXPECT_TRUE(has_line("跳过 [安娜]: 本微信已在 " + recorded_time("wxid_jia", "安娜") + " 发过消息", "n"));
        TearDown();
    }
}

// A message whose send was not seen (the chat's send button went missing after the
// paste) stays pending: the next run passes its contact over with its own line, and
// once the user clears it the contact is messaged again.
TEST_F(ContractTask, AMessageNotSeenSentStaysPendingUntilCleared) {
    json broken = signed_in(instance(numbered(3), {{"send_button_missing", true}}), "甲");
    start(scenario({broken}));
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_TRUE(messaged().empty());
    const json pending = h->call("pending_messages").value;
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["target"], "c0");
    EXPECT_EQ(pending[0]["text"], "T");
    EXPECT_EQ(db_actions::count_today("甲", "message"), 1);  // it counts towards the limit
    const std::string record = record_file();

    start(scenario({signed_in(instance(numbered(3)), "甲")}));
    put_record_file(record);
    set("contract_num", "1");
    run();
    EXPECT_TRUE(has_line("上次给 [c0] 的消息没有确认发出, 已跳过", "n"));
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c1"}));

    EXPECT_EQ(h->call("clear_pending").value, 1);
    EXPECT_EQ(h->call("pending_messages").value, json::array());
    set("contract_skip_num", "0");
    run();
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c1", "c0"}));
    EXPECT_EQ(recorded("甲"), (std::vector<std::string>{"c1", "c0"}));
}

// The preview fixes each message; sending it sends exactly those, text for text, the
// rows left out by number (one 安娜 of two accounts alone); the contacts passed over are
// listed with their reason.
TEST_F(ContractTask, SendingThePreviewSendsItsMessagesTextForTextWithoutTheRowsLeftOut) {
    json contacts = numbered(6);
    contacts[0]["name"] = "安娜";
    contacts[2]["tags"] = "同事";
    json other = numbered(4, "b");
    other[0]["name"] = "安娜";
    start(scenario({signed_in(instance(contacts), "甲", "wxid_jia"), signed_in(instance(other), "乙", "wxid_yi")}));
    for (int i = 1; i <= 4; ++i) set("contract_content" + std::to_string(i), "问候" + std::to_string(i));
    set("contract_tag_mode", "2");
    set("contract_tag_out", "同事");
    set("contract_nickname_mode", "0");
    set("contract_num", "3");
    const auto preview = h->call("contract_preview");
    ASSERT_EQ(preview.kind, Kind::Ok) << preview.error;
    const json rows = preview.value["recipients"];
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["row"], i + 1);
    EXPECT_EQ(rows[3]["name"], "安娜");
    EXPECT_EQ(rows[3]["account"], "wxid_yi");
    ASSERT_EQ(preview.value["passed"].size(), 1u);
    EXPECT_EQ(preview.value["passed"][0], (json{{"account", "wxid_jia"}, {"name", "c2"}, {"reason", "tag"}, {"line", ""}}));

    const auto sent = h->call("contract_send_preview", json::array({json::array({4})}));
    ASSERT_EQ(sent.kind, Kind::Ok) << sent.error;
    EXPECT_EQ(sent.value, (json{{"sent", 5}, {"not_sent", json::array()}}));
    std::vector<std::pair<std::string, std::string>> expected[2], received[2];
    for (const auto& row : rows)
        if (row["row"] != 4)
            expected[row["account"] == "wxid_yi"].emplace_back(row["name"], row["message"]);
    for (size_t index = 0; index < 2; ++index) {
        const auto names = messaged(index);
        const auto sent_texts = texts(index);
        for (size_t i = 0; i < names.size(); ++i) received[index].emplace_back(names[i], sent_texts[i]);
        EXPECT_EQ(received[index], expected[index]) << "instance " << index;
    }
}

// A preview out of date (a template changed since) sends nothing; a recipient the walk
// does not find again is said and not sent.
TEST_F(ContractTask, APreviewOutOfDateOrARecipientNotFoundAgainIsSaidAndNotSent) {
    start(scenario({signed_in(instance(numbered(3)), "甲")}));
    ASSERT_EQ(h->call("contract_preview").value["count"], 3);
    set("contract_content2", "新的问候");
    EXPECT_EQ(h->call("contract_send_preview").value, (json{{"sent", 0}, {"not_sent", json::array()}}));
    EXPECT_TRUE(has_line("预览之后群发的设置或消息内容改过了, 没有发送, 请重新预览", "w"));
    EXPECT_TRUE(messaged().empty());

    set("contract_content2", "T");
    ASSERT_EQ(h->call("contract_preview").value["count"], 3);
    // The same program on a desktop where c1 has gone (the preview is the program's own).
    h.reset();  // first: the old harness puts the working directory back as it goes
    h = std::make_unique<Harness>(scenario({signed_in(instance(json::array({contact("c0", "id0"), contact("c2", "id2")})), "甲")}));
    for (int i = 1; i <= 4; ++i) set("contract_content" + std::to_string(i), "T");
    const auto sent = h->call("contract_send_preview");
    ASSERT_EQ(sent.kind, Kind::Ok) << sent.error;
    EXPECT_EQ(sent.value, (json{{"sent", 2}, {"not_sent", json::array({2})}}));
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c0", "c2"}));
    EXPECT_TRUE(has_line("预览第 2 行 [c1] (甲) 没有再找到, 没有发送", "w"));
}

// A limit or guard period that is no whole number from 0 to 99999 refuses the task with
// a line that names the setting; nothing is sent.
TEST_F(ContractTask, ABadLimitOrGuardSettingRefusesTheTaskNamingIt) {
    struct Case {
        const char* key;
        const char* value;
    };
    const std::string limit = "每个微信每天最多发送消息", guard = "同一好友 N 天内不重复发送";
    for (const auto& [key, value] : std::vector<Case>{{"contract_daily_limit", "-1"},
                                                      {"contract_daily_limit", "abc"},
                                                      {"contract_daily_limit", "100000"},
                                                      {"contract_daily_limit", "2.5"},
                                                      {"contract_no_repeat_days", "-30"},
                                                      {"contract_no_repeat_days", ""}}) {
        SCOPED_TRACE(std::string(key) + " = " + value);
        start(scenario({signed_in(instance(numbered(3)), "甲")}));
        set(key, value);
        const auto outcome = run();
        EXPECT_EQ(outcome.kind, Kind::Failed);
        const std::string label = std::string_view(key) == "contract_daily_limit" ? limit : guard;
        const std::string line = "设置\"" + label + "\"的值 [" + value +
                                 "] 不是 0 到 99999 之间的整数, 任务没有开始, 请在\"账号安全\"里改正";
        EXPECT_TRUE(has_line(line, "e"));
        EXPECT_EQ(outcome.error, line);
        EXPECT_TRUE(messaged().empty());
        TearDown();
    }
}

// A 4.x instance in each UI language: the avatar before the tabs gives the account, its
// card the id; without an avatar no tab is taken for one.
TEST_F(ContractTask, A4xAccountIsReadFromItsAvatarAndCardInEveryLanguage) {
    struct Case {
        const char* language;
        const char* nickname;
        const char* id;
        const char* recorded_as;
    };
    for (const auto& c : std::vector<Case>{{"zh-CN", "甲", "wxid_jia", "wxid_jia"},
                                           {"en", "甲", "", "甲"},
                                           {"en", "", "", "未识别的账号"},
                                           {"zh-TW", "", "", "未识别的账号"}}) {
        SCOPED_TRACE(std::string(c.language) + " " + c.nickname);
        json weixin = weixin4_signed_in({"安娜"}, c.nickname, c.id);
        weixin["language"] = c.language;
        start(scenario({weixin}));
        run();
        EXPECT_EQ(recorded(c.recorded_as), (std::vector<std::string>{"安娜"}));
        TearDown();
    }
}
