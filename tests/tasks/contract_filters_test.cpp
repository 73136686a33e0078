// The broadcast's tag filter and name prefix, end to end: who gets a message and what
// it says.
#include "tasks/contract_support.h"

using namespace contract_tests;
using Kind = platform::CallOutcome::Kind;

TEST_F(ContractTask, TagFilterDecidesWhoGetsAMessage) {
    const json contacts = {contact("customer", "id0", {{"tags", "客户,同事"}}),
                           contact("untagged", "id1"),
                           contact("family", "id2", {{"tags", "家人"}})};
    struct Case {
        const char* mode;
        const char* in;
        const char* out;
        std::vector<std::string> messaged;
    };
    const Case cases[] = {
        {"0", "", "", {"customer", "untagged", "family"}},
        {"1", "客户", "", {"customer"}},
        {"1", "", "", {}},  // no entry matches no tag text
        {"1", "家人， 客户", "", {"customer", "family"}},
        {"1", "朋友,,", "", {}},  // nor does the empty entry a typo leaves
        {"1", "朋友、家人;；", "", {"family"}},
        {"1", "朋友", "", {}},
        {"2", "", "", {"customer", "untagged", "family"}},
        {"2", "", "同事", {"untagged", "family"}},
        {"2", "", "家, 同", {"untagged"}},  // substrings of the tag text
        {"02", "", "同事", {"customer", "untagged", "family"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode '") + c.mode + "' in '" + c.in + "' out '" + c.out + "'");
        start(scenario({instance(contacts)}));
        set("contract_num", "10");
        set("contract_tag_mode", c.mode);
        set("contract_tag_in", c.in);
        set("contract_tag_out", c.out);
        run();
        EXPECT_EQ(messaged(), c.messaged);
        EXPECT_EQ(h->stored_setting("contract_skip_num"), std::to_string(c.messaged.size()));
        TearDown();
    }
}

// A tag filter that keeps nobody: nothing is sent, and the account's end says how many
// contacts were read and that the filter kept none; the task's summary follows.
TEST_F(ContractTask, ATagFilterThatKeepsNobodySaysWhyNothingWasSent) {
    const json contacts = {contact("customer", "id0", {{"tags", "客户"}}), contact("untagged", "id1"),
                           contact("family", "id2", {{"tags", "家人"}})};
    start(scenario({instance(contacts)}));
    set("contract_num", "100");
    set("contract_tag_mode", "1");
    set("contract_tag_in", "同学");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_TRUE(messaged().empty());
    const auto all = lines();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[all.size() - 4], (StatusLine{"通讯录已到末尾, 这个微信发送了 0 条消息", "w"}));
    EXPECT_EQ(all[all.size() - 3],
              (StatusLine{"这个微信没有发送任何消息: 读取了 3 位好友, 标签筛选留下 0 位, 没有好友符合标签筛选", "w"}));
    EXPECT_EQ(all[all.size() - 2], (StatusLine{"任务结束", "w"}));
    EXPECT_EQ(all.back(), summary_line(1, 0, 0, 0));
}

// Every message gets a line that names the contact and the text's first 20 characters.
TEST_F(ContractTask, EachMessageIsNamedWithItsFirstTwentyCharacters) {
    start(scenario({instance({contact("安娜", "id0")})}));
    set("contract_num", "1");
    for (int i = 1; i <= 4; ++i) set("contract_content" + std::to_string(i), "新年好！本店年货节全场八折，\n欢迎光临选购年货");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_TRUE(has_line("→ [安娜] 新年好！本店年货节全场八折， 欢迎光临选…", "n"));
}

// Lists stored by an earlier version that the one list rule now reads as more entries
// are named once, at the first task start, each with its entries.
TEST_F(ContractTask, AStoredListReadAnewIsNamedOnceAtTheFirstStart) {
    start(scenario({instance({contact("c0", "id0", {{"tags", "客户"}})})}));
    set("contract_num", "1");
    set("list_rule_noted", "0");
    set("contract_tag_mode", "1");
    set("contract_tag_in", "客户;家人、同事");
    set("contract_tag_out", "老板,同行");  // read as before: nothing to say
    set("moment_nickname_in", "安娜、白露");
    const StatusLine tags{"列表“只发给带以下标签的好友”现在按逗号、分号、顿号和换行分开, 读作 3 项: 客户 | 家人 | 同事", "w"};
    const StatusLine names{"列表“只点赞：昵称包含以下任一关键词”现在按逗号、分号、顿号和换行分开, 读作 2 项: 安娜 | 白露", "w"};
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(messaged(), std::vector<std::string>{"c0"});
    auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), tags), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), names), 1);
    EXPECT_EQ(all.size() > 2 ? all[1] : StatusLine{}, tags);
    EXPECT_EQ(h->stored_setting("list_rule_noted"), "1");
    run();
    all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), tags), 1);
}

TEST_F(ContractTask, NamePrefixComesBeforeTheTemplate) {
    const json remarked =
        contact("Boss R", "id0", {{"nickname", "boss nick"}, {"remark", "Boss R"}});
    const json plain = contact("plain nick", "id0", {{"nickname", "plain nick"}});
    struct Case {
        const char* what;
        const char* mode;
        json contact;
        json faults;
        const char* text;
    };
    const Case cases[] = {
        {"nickname", "1", remarked, json::object(), "boss nick T"},
        {"nickname without a remark: the name before 更多", "1", plain, json::object(),
         "plain nick T"},
        {"remark", "2", remarked, json::object(), "Boss R T"},
        // Without a name the message is the template alone, with no blank before it.
        {"remark out of reach", "2", remarked, {{"remark_unreachable", true}}, "T"},
        {"no prefix", "0", remarked, json::object(), "T"},
        {"a mode that is not exactly 1", "1 ", remarked, json::object(), "T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(scenario({instance({c.contact}, c.faults)}));
        set("contract_num", "1");
        set("contract_nickname_mode", c.mode);
        EXPECT_EQ(run().kind, platform::CallOutcome::Kind::Ok);
        EXPECT_EQ(texts(), std::vector<std::string>{c.text});
        TearDown();
    }
}

TEST_F(ContractTask, ProfileRowsAreReadInTheSelectedContactsOwnWindow) {
    // The first instance's window stays open behind the second, showing the profile of
    // a contact with every row: rows the second instance's contacts lack must not be
    // read from there.
    json first = json::array();
    for (const char* name : {"a0", "a1", "a2"})
        first.push_back(contact(
            name, std::string("id_") + name,
            {{"tags", "客户"}, {"remark", name}, {"nickname", std::string("nick ") + name}}));
    const json second = {contact("b0", "id_b0", {{"tags", "客户"}}), contact("b1", ""),
                         contact("b2", "id_b2"), contact("b3", "id_b3", {{"tags", "客户"}})};
    start(scenario({instance(first), instance(second)}));
    set("contract_num", "2");
    set("contract_tag_mode", "1");
    set("contract_tag_in", "客户");
    set("contract_nickname_mode", "1");
    run();
    EXPECT_EQ(messaged(0), (std::vector<std::string>{"a0", "a1"}));
    EXPECT_EQ(messaged(1), (std::vector<std::string>{"b0", "b3"}));
    EXPECT_EQ(texts(1).back(), "b3 T");  // the name before "更多", not the other nickname
}
