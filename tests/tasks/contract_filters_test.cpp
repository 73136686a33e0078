// The broadcast's tag filter and name prefix, end to end: who gets a message and what
// it says.
#include "tasks/contract_support.h"

using namespace contract_tests;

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
