// The contacts broadcast on WeChat 4.x instances: contacts from the contacts manager,
// each chat opened through the search, a message typed only into the chat named after
// its contact, with the settings, counts and status lines of the 3.x broadcast.
#include <fmt/format.h>

#include "platform/sim/wechat.h"
#include "platform/sim/wechat4_chat.h"
#include "tasks/contract_support.h"
#include "wechat/weixin4/steps.h"

using namespace contract_tests;
using Kind = platform::CallOutcome::Kind;
namespace weixin4 = wechat::weixin4;

namespace {

// Twelve contacts: two named 张伟, one with a remark (毕总), three tagged; 李明 is also
// the start of 李明轩's name, and a group's name starts with 安娜.
json twelve_contacts() {
    return json::array({
        {{"nickname", "安娜"}, {"tags", "客户"}},
        {{"nickname", "毕晓峰"}, {"remark", "毕总"}, {"tags", "客户,同事"}},
        {{"nickname", "陈思远"}},
        {{"nickname", "张伟"}},
        {{"nickname", "张伟"}},
        {{"nickname", "杜若"}, {"tags", "朋友"}},
        {{"nickname", "范一鸣"}},
        {{"nickname", "高磊"}},
        {{"nickname", "何欣"}},
        {{"nickname", "江帆"}},
        {{"nickname", "李明"}},
        {{"nickname", "李明轩"}},
    });
}

json weixin4_instance(json contacts = twelve_contacts(), json more = json::object()) {
    json entry = {{"image_name", "Weixin.exe"},
                  {"version", "4.1.13.65"},
                  {"contacts", std::move(contacts)},
                  {"groups", {"安娜的家人群"}}};
    entry.update(more);
    return entry;
}

const std::vector<std::string> all_but_the_same_name = {"安娜", "毕总", "陈思远", "杜若", "范一鸣",
                                                        "高磊", "何欣", "江帆",   "李明", "李明轩"};

StatusLine same_name_line(const std::string& name) { return {"有多个同名好友, 无法确定是哪一个: [" + name + "], 已跳过", "w"}; }

std::vector<StatusLine> sent_lines(int from, int to) {
    std::vector<StatusLine> sent;
    for (int i = from; i <= to; ++i) sent.push_back({"已发送好友数量: [" + std::to_string(i) + "]", "n"});
    return sent;
}

struct Weixin4Broadcast : ContractTask {
    // The setting's row comes with the first broadcast; a test sets it before.
    void set_send_key(const std::string& key) {
        weixin4::add_settings();
        set(weixin4::send_key_setting, key);
    }
    platform::Pid weixin_pid() {
        for (const auto& process : h->desktop().processes().list())
            if (process.image_name == "Weixin.exe") return process.pid;
        ADD_FAILURE() << "no Weixin.exe";
        return 0;
    }
    size_t weixin_index() {
        const json report = h->report();
        for (size_t i = 0; i < report["instances"].size(); ++i)
            if (report["instances"][i]["pid"] == weixin_pid()) return i;
        return 0;
    }
    // Text left in any chat's input field: typed, but not sent.
    std::vector<std::pair<std::string, std::string>> drafts() {
        return platform::sim::weixin4::drafts(h->desktop(), *platform::sim::wechat_instance(h->desktop(), weixin_pid()));
    }
    std::vector<StatusLine> lines_of_kind(const std::string& kind) {
        std::vector<StatusLine> found;
        for (const auto& line : lines())
            if (line.kind == kind) found.push_back(line);
        return found;
    }
};

}  // namespace

TEST_F(Weixin4Broadcast, EveryChosenContactGetsOneMessageInItsOwnChatAndTheSameNamePairIsSkipped) {
    start(scenario({weixin4_instance()}));
    EXPECT_EQ(run().kind, Kind::Aborted);  // the end of the list ends the task, as on 3.x

    std::vector<StatusLine> expected = {{"通讯录群发 任务开始", "i"},
                                        {"从通讯录管理读到好友数量: [12]", "n"},
                                        {"打开通讯录", "n"},
                                        {"找到第一个好友", "n"},
                                        {"需要发送好友数量: [100]", "n"}};
    for (const auto& line : sent_lines(1, 3)) expected.push_back(line);
    expected.push_back(same_name_line("张伟"));
    expected.push_back(same_name_line("张伟"));
    for (const auto& line : sent_lines(4, 10)) expected.push_back(line);
    expected.push_back({"所有联系人已经发送, 任务结束", "w"});
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(messaged(), all_but_the_same_name);
    EXPECT_EQ(texts(), std::vector<std::string>(10, "T"));
    EXPECT_TRUE(drafts().empty());
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "10");
    EXPECT_FALSE(app::g().running);
}

TEST_F(Weixin4Broadcast, TagFilterNamePrefixAndSkipCountWorkAsOn3x) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> settings;
        std::vector<std::string> messaged;
        std::vector<std::string> texts;  // empty: all "T"
        const char* stored_skip;
    };
    const std::vector<std::string> untagged = {"陈思远", "范一鸣", "高磊", "何欣", "江帆", "李明", "李明轩"};
    const Case cases[] = {
        {"only 客户", {{"contract_tag_mode", "1"}, {"contract_tag_in", "客户"}}, {"安娜", "毕总"}, {}, "2"},
        {"all but 客户 and 朋友",
         {{"contract_tag_mode", "2"}, {"contract_tag_out", "客户，朋友"}},
         untagged,
         {},
         "7"},
        {"skip 3, two messages", {{"contract_skip_num", "3"}, {"contract_num", "2"}}, {"杜若", "范一鸣"}, {}, "5"},
        {"the nickname before the message",
         {{"contract_nickname_mode", "1"}, {"contract_num", "2"}},
         {"安娜", "毕总"},
         {"安娜 T", "毕晓峰 T"},
         "2"},
        {"the remark before the message",
         {{"contract_nickname_mode", "2"}, {"contract_num", "2"}},
         {"安娜", "毕总"},
         {"T", "毕总 T"},
         "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(scenario({weixin4_instance()}));
        for (const auto& [key, value] : c.settings) set(key, value);
        run();
        EXPECT_EQ(messaged(), c.messaged);
        if (!c.texts.empty()) {
            EXPECT_EQ(texts(), c.texts);
        }
        EXPECT_EQ(h->stored_setting("contract_skip_num"), c.stored_skip);
        TearDown();
    }
}

TEST_F(Weixin4Broadcast, TheSkipAndCountLinesAreThe3xOnes) {
    start(scenario({weixin4_instance()}));
    set("contract_skip_num", "6");
    set("contract_num", "1");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(lines(), (std::vector<StatusLine>{{"通讯录群发 任务开始", "i"},
                                                {"从通讯录管理读到好友数量: [12]", "n"},
                                                {"打开通讯录", "n"},
                                                {"找到第一个好友", "n"},
                                                {"需要跳过好友数量: [6]", "n"},
                                                {"需要发送好友数量: [1]", "n"},
                                                {"已发送好友数量: [1]", "n"},
                                                {"到达发送数量, 发送数量: [1]", "i"},
                                                {"任务结束", "w"}}));
    EXPECT_EQ(messaged(), std::vector<std::string>{"范一鸣"});
}

TEST_F(Weixin4Broadcast, WhenTheChatCannotBeMadeSureOfNothingIsTypedAndEachContactGetsItsLine) {
    struct Case {
        const char* fault;
        const char* why;  // the line of every contact but the same-name pair
        bool search_works;
    };
    for (const Case& c : {Case{"search_results_missing", "搜索不到好友", false},
                          Case{"wrong_chat", "打开的聊天不是这个好友", true},
                          Case{"chat_input_missing", "没有找到聊天输入框", true}}) {
        SCOPED_TRACE(c.fault);
        start(scenario({weixin4_instance(twelve_contacts(), {{"faults", {{c.fault, true}}}})}));
        EXPECT_EQ(run().kind, Kind::Aborted);
        std::vector<StatusLine> expected;
        for (const std::string name : {"安娜", "毕总", "陈思远"}) expected.push_back({std::string(c.why) + ": [" + name + "], 已跳过", "w"});
        for (int i = 0; i < 2; ++i)
            expected.push_back(c.search_works ? same_name_line("张伟")
                                              : StatusLine{std::string(c.why) + ": [张伟], 已跳过", "w"});
        for (const auto& name : std::vector<std::string>(all_but_the_same_name.begin() + 3, all_but_the_same_name.end()))
            expected.push_back({std::string(c.why) + ": [" + name + "], 已跳过", "w"});
        expected.push_back({"所有联系人已经发送, 任务结束", "w"});
        EXPECT_EQ(lines_of_kind("w"), expected);
        EXPECT_TRUE(messaged().empty());
        EXPECT_TRUE(drafts().empty());
        EXPECT_EQ(h->stored_setting("contract_skip_num"), "0");
        TearDown();
    }
}

TEST_F(Weixin4Broadcast, AMessageThatDoesNotGoOutEndsTheTaskLikeA3xSendFailure) {
    struct Case {
        const char* what;
        json more;
        const char* send_key_setting;
    };
    for (const Case& c : {Case{"the paste is lost", {{"faults", {{"paste_lost", true}}}}, "enter"},
                          Case{"Enter only starts a new line", {{"send_key", "ctrl+enter"}}, "enter"},
                          Case{"Ctrl+Enter only starts a new line", json::object(), "ctrl+enter"}}) {
        SCOPED_TRACE(c.what);
        start(scenario({weixin4_instance(twelve_contacts(), c.more)}));
        set_send_key(c.send_key_setting);
        EXPECT_EQ(run().kind, Kind::Aborted);
        const auto all = lines();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], (StatusLine{"消息没有发出: [安娜]", "e"}));
        EXPECT_EQ(all.back(), (StatusLine{step_failed, "w"}));
        EXPECT_TRUE(messaged().empty());
        EXPECT_TRUE(app::g().running);  // as after a 3.x send failure
        TearDown();
    }
}

TEST_F(Weixin4Broadcast, TheSendKeySettingFollowsWhatWeChatSendsWith) {
    start(scenario({weixin4_instance(twelve_contacts(), {{"send_key", "ctrl+enter"}})}));
    set_send_key("ctrl+enter");
    set("contract_num", "2");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(messaged(), (std::vector<std::string>{"安娜", "毕总"}));
    EXPECT_TRUE(drafts().empty());
}

TEST_F(Weixin4Broadcast, ARunOverA3xAndA4xInstanceMessagesBoth) {
    start(scenario({instance(numbered(2)), weixin4_instance(json::array({{{"nickname", "安娜"}}, {{"nickname", "白露"}}}))}));
    set("contract_num", "2");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(messaged(0), (std::vector<std::string>{"c0", "c1"}));
    EXPECT_EQ(messaged(weixin_index()), (std::vector<std::string>{"安娜", "白露"}));
    const std::vector<StatusLine> per_instance = {{"打开通讯录", "n"},           {"找到第一个好友", "n"},
                                                  {"需要发送好友数量: [2]", "n"}, {"已发送好友数量: [1]", "n"},
                                                  {"已发送好友数量: [2]", "n"},   {"到达发送数量, 发送数量: [2]", "i"}};
    std::vector<StatusLine> expected = {{"通讯录群发 任务开始", "i"}};
    expected.insert(expected.end(), per_instance.begin(), per_instance.end());
    expected.push_back({"从通讯录管理读到好友数量: [2]", "n"});  // 4.x reads its list first, and counts it
    expected.insert(expected.end(), per_instance.begin(), per_instance.end());
    expected.push_back({"任务结束", "w"});
    EXPECT_EQ(lines(), expected);
}

TEST_F(Weixin4Broadcast, WithoutTheContactsManagerTheContactsViewsNamesServe) {
    start(scenario({weixin4_instance(twelve_contacts(), {{"missing_buttons", {"通讯录管理"}}})}));
    set("contract_nickname_mode", "1");
    set("contract_num", "2");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(messaged(), (std::vector<std::string>{"安娜", "毕总"}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"安娜 T", "毕总 T"}));  // the list shows no nickname
}

TEST_F(Weixin4Broadcast, ShiftDuringTheDelayEndsTheTaskAfterOneMessage) {
    start(scenario({weixin4_instance()}));
    set("contract_delay_time", "1000");
    h->desktop().schedule_shift(500);
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_EQ(lines().back(), (StatusLine{"手动退出, 任务结束", "e"}));
    EXPECT_EQ(messaged(), std::vector<std::string>{"安娜"});
    EXPECT_TRUE(drafts().empty());
    EXPECT_LT(h->clock().now(), 500 + 3.5);
}

TEST_F(Weixin4Broadcast, A4xInstanceThatCannotBeWorkedGetsItsLine) {
    struct Case {
        json instance;
        const char* line;  // null: the blocked line with the version
    };
    for (const Case& c : {Case{weixin4_instance(twelve_contacts(), {{"tree", "blocked"}}), nullptr},
                          Case{weixin4_instance(twelve_contacts(), {{"signed_in", false}}), "微信没有正常登录"}}) {
        start(scenario({c.instance}));
        EXPECT_EQ(run().kind, Kind::Ok);
        const std::string line =
            c.line ? c.line
                   : "检测到微信 4.1.13.65 (进程 " + std::to_string(weixin_pid()) +
                         "), 它的界面现在无法读取, 已跳过; 微信的界面没有向辅助工具开放: 请先开启读屏软件 (如讲述人, NVDA) 或本程序的读屏开关, "
                         "再重新启动并登录微信";
        EXPECT_EQ(lines(), (std::vector<StatusLine>{{"通讯录群发 任务开始", "i"}, {line, "w"}, {"任务结束", "w"}}));
        TearDown();
    }
}

TEST(Weixin4BroadcastNames, ManagerRowsAndInputNamesAreRead) {
    struct Row {
        const char* name;
        weixin4::Contact contact;
    };
    for (const Row& r : {Row{"安娜  ", {"安娜", "", ""}},
                         Row{"毕晓峰 毕总 客户,同事", {"毕晓峰", "毕总", "客户,同事"}},
                         Row{"Anna Lee  朋友", {"Anna Lee", "", "朋友"}},
                         Row{"杜若 若若 ", {"杜若", "若若", ""}},
                         Row{"单名", {"单名", "", ""}}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(weixin4::parse_manager_row(r.name), r.contact);
    }
    struct Input {
        const char* input;
        const char* chat;
        bool names_it;
    };
    for (const Input& i : {Input{"张伟", "张伟", true}, Input{"张伟\n按 Enter 发送", "张伟", true},
                           Input{"张伟明", "张伟", false}, Input{"张伟 ", "张伟", false}, Input{"", "", false},
                           Input{"张", "张伟", false}}) {
        SCOPED_TRACE(i.input);
        EXPECT_EQ(weixin4::input_names_chat(i.input, i.chat), i.names_it);
    }
}

// --- lists that hold only the rows on screen ---

namespace {

// count contacts 好友000, 好友001, ...; those at the places given share the name 同名.
json many_contacts(int count, std::vector<int> same_name = {}) {
    json contacts = json::array();
    for (int i = 0; i < count; ++i) {
        const bool twin = std::find(same_name.begin(), same_name.end(), i) != same_name.end();
        contacts.push_back({{"nickname", twin ? std::string("同名") : fmt::format("好友{:03}", i)}});
    }
    return contacts;
}

std::vector<std::string> many_names(int count, std::vector<int> same_name = {}) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        if (std::find(same_name.begin(), same_name.end(), i) == same_name.end()) names.push_back(fmt::format("好友{:03}", i));
    return names;
}

}  // namespace

// The list is read by scrolling, each contact once, in list order, whatever its length
// against the screen's nine rows; two of one name, one on each side of the first
// screen's edge, stay two and are both passed over.
TEST_F(Weixin4Broadcast, AListLongerOrShorterThanTheScreenIsReadWholeEachContactOnce) {
    struct Case {
        int count;
        std::vector<int> same_name;
        bool from_the_manager;
        int visible_rows = 9;
    };
    for (const Case& c : {Case{150, {8, 9}, true}, Case{150, {}, false}, Case{9, {}, true}, Case{5, {}, true},
                          Case{10, {0, 9}, true}, Case{40, {20, 21}, false}, Case{20, {3, 4}, true, 4},
                          Case{11, {}, true, 2}, Case{7, {}, false, 3}}) {
        SCOPED_TRACE(fmt::format("{} contacts{}, {} rows on screen", c.count,
                                 c.from_the_manager ? "" : " from the contacts view", c.visible_rows));
        json more = {{"visible_rows", c.visible_rows}};
        if (!c.from_the_manager) more["missing_buttons"] = {"通讯录管理"};
        start(scenario({weixin4_instance(many_contacts(c.count, c.same_name), more)}));
        set("contract_num", "1000");
        set("contract_delay_time", "0");
        EXPECT_EQ(run().kind, Kind::Aborted);  // the end of the list
        EXPECT_EQ(messaged(), many_names(c.count, c.same_name));
        const auto all = lines();
        const std::string counted = fmt::format("从{}读到好友数量: [{}]", c.from_the_manager ? "通讯录管理" : "通讯录", c.count);
        EXPECT_EQ(std::count(all.begin(), all.end(), StatusLine{counted, "n"}), 1);
        EXPECT_EQ(std::count(all.begin(), all.end(), same_name_line("同名")), static_cast<long>(c.same_name.size()));
        EXPECT_EQ(all.back(), (StatusLine{"所有联系人已经发送, 任务结束", "w"}));
        TearDown();
    }
}

TEST_F(Weixin4Broadcast, AListThatStopsGrowingBeforeItsEndIsSaidAndThatInstanceLeft) {
    start(scenario({weixin4_instance(many_contacts(40), {{"faults", {{"list_stops_growing", true}}}}),
                    instance(numbered(2))}));
    set("contract_num", "2");
    run();
    const auto all = lines();
    EXPECT_NE(std::find(all.begin(), all.end(),
                        StatusLine{"通讯录管理的列表读到 [18] 个好友后不再增长, 没有到达列表末尾: 这个微信的好友没有读完, 已跳过", "w"}),
              all.end());
    EXPECT_TRUE(messaged(weixin_index()).empty());   // never read as done
    EXPECT_EQ(messaged(weixin_index() == 0 ? 1 : 0), (std::vector<std::string>{"c0", "c1"}));  // the next one is worked
}

// The controls by version and language: the chat input by AutomationId, class or as an
// Edit named after the contact; the names of the navigation and the manager in the
// instance's language, told from its navigation bar.
TEST_F(Weixin4Broadcast, EachVersionAndLanguageGetsItsContactsMessaged) {
    for (const char* version : {"4.0.3.22", "4.1.8.29", "4.1.12.7"}) {
        for (const char* language : {"zh-CN", "en", "zh-TW"}) {
            SCOPED_TRACE(fmt::format("{} {}", version, language));
            start(scenario({weixin4_instance(twelve_contacts(), {{"version", version}, {"language", language}})}));
            EXPECT_EQ(run().kind, Kind::Aborted);
            EXPECT_EQ(messaged(), all_but_the_same_name);
            const auto all = lines();
            EXPECT_NE(std::find(all.begin(), all.end(), StatusLine{"从通讯录管理读到好友数量: [12]", "n"}), all.end());
            TearDown();
        }
    }
}

// A WeChat that minimises itself as soon as it is read is restored when the task opens
// it; one that does so while the task works on it is restored once with a line, and
// left the second time.
TEST_F(Weixin4Broadcast, AWeChatThatMinimisesItselfIsRestoredOnceAndLeftTheSecondTime) {
    const StatusLine restored{"微信 4.x 的窗口自己最小化了, 已恢复", "w"};
    const StatusLine left{"微信 4.x 的窗口又一次自己最小化了 (它可能在阻止自动操作), 这个微信已跳过", "w"};
    struct Case {
        const char* what;
        std::vector<double> minimised_at;  // virtual seconds into the run
        long restored_lines;
        bool left;
    };
    for (const Case& c : {Case{"when first read", {}, 0, false}, Case{"once while worked on", {60}, 1, false},
                          Case{"twice while worked on", {60, 120}, 1, true}}) {
        SCOPED_TRACE(c.what);
        start(scenario({weixin4_instance(twelve_contacts(), {{"minimize_on_automation", true}})}));
        set("contract_num", "10");
        auto& desktop = h->desktop();
        const auto main = platform::sim::wechat_instance(desktop, weixin_pid())->main_window;
        for (const double at : c.minimised_at) desktop.at(at, [&desktop, main] { desktop.window(main)->minimized = true; });
        run();
        const auto all = lines();
        EXPECT_EQ(std::count(all.begin(), all.end(), restored), c.restored_lines);
        EXPECT_EQ(std::find(all.begin(), all.end(), left) != all.end(), c.left);
        if (c.left) {
            EXPECT_FALSE(messaged().empty());
            EXPECT_LT(messaged().size(), 10u);
            EXPECT_EQ(std::count(all.begin(), all.end(), StatusLine{step_failed, "w"}), 0);  // left, not failed
        } else {
            EXPECT_EQ(messaged(), std::vector<std::string>(all_but_the_same_name.begin(), all_but_the_same_name.end()));
        }
        TearDown();
    }
}

// On 4.0.x the input field is known only by its Name, the chat's: another chat's field is
// no field of this contact's, and nothing is typed into it.
TEST_F(Weixin4Broadcast, On40TheWrongChatsFieldIsNotTheContactsAndNothingIsTyped) {
    start(scenario({weixin4_instance(twelve_contacts(), {{"version", "4.0.3.22"}, {"faults", {{"wrong_chat", true}}}})}));
    set("contract_num", "3");
    run();
    EXPECT_TRUE(messaged().empty());
    EXPECT_TRUE(drafts().empty());
    const auto all = lines();
    EXPECT_NE(std::find(all.begin(), all.end(), StatusLine{"没有找到聊天输入框: [安娜], 已跳过", "w"}), all.end());
}

// A name that many others contain fills more than a screen of results: they are read
// by the wheel, and the one result of exactly that name is scrolled back into view and
// chosen.
TEST_F(Weixin4Broadcast, ResultsLongerThanTheScreenAreReadAndTheExactOneChosen) {
    json contacts = json::array();
    std::vector<std::string> names;
    for (int i = 1; i <= 15; ++i) names.push_back("李" + std::to_string(i));
    names.push_back("李");
    for (const auto& name : names) contacts.push_back({{"nickname", name}});
    // Groups enough that, once the web search's entry is in view, 李 is out of it.
    json groups = json::array();
    for (int i = 1; i <= 10; ++i) groups.push_back("李家群" + std::to_string(i));
    start(scenario({weixin4_instance(contacts, {{"groups", groups}})}));
    set("contract_num", "100");
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_EQ(messaged(), names);
    EXPECT_TRUE(lines_of_kind("w").size() == 1) << lines_of_kind("w").front().text;  // only the end of the list
}

// Where the automation backend gives no RuntimeIds, the rows of a screen that stayed in
// view are told by their Names' run: the list is still read whole, each contact once,
// two of one name side by side across the screen's edge among them.
TEST_F(Weixin4Broadcast, WithoutRuntimeIdsTheListIsReadWholeByItsNames) {
    start(scenario({weixin4_instance(many_contacts(60, {8, 9}))}));
    h->desktop().runtime_ids = false;
    set("contract_num", "1000");
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_EQ(messaged(), many_names(60, {8, 9}));
    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), StatusLine{"从通讯录管理读到好友数量: [60]", "n"}), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), same_name_line("同名")), 2);
}
