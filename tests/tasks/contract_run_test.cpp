// The contacts broadcast end to end on the simulated desktop: counts, the skip count and
// its progress across runs, the end of the list, and more than one instance.
#include "tasks/contract_support.h"

using namespace contract_tests;
using Kind = platform::CallOutcome::Kind;

// A template of several lines reaches WeChat whole, line breaks and all, as one message:
// it is pasted, so no line break acts as the Enter that sends.
TEST_F(ContractTask, AMultiLineTemplateGoesOutAsOneMessage) {
    start(scenario({instance(numbered(3))}));
    for (int i = 1; i <= 4; ++i) set("contract_content" + std::to_string(i), "新年好！\n今年的活动：\r\n\n  八折");
    set("contract_num", "1");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(texts(), std::vector<std::string>{"新年好！\n今年的活动：\r\n\n  八折"});
}

TEST_F(ContractTask, SendsTheSetNumberOfMessagesThenEndsNormally) {
    start(scenario({instance(numbered(5))}));
    set("contract_num", "2");
    const auto outcome = run();

    EXPECT_EQ(outcome.kind, Kind::Ok);
    EXPECT_EQ(lines(), (std::vector<StatusLine>{
                           {"通讯录群发 任务开始", "i"},
                           {"打开通讯录", "n"},
                           {"找到第一个好友", "n"},
                           {"需要发送好友数量: [2]", "n"},
                           {"已发送好友数量: [1]", "n"},
                           {"已发送好友数量: [2]", "n"},
                           {"到达发送数量, 发送数量: [2]", "i"},
                           {"任务结束", "w"},
                       }));
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c0", "c1"}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"T", "T"}));  // no prefix, and no blank for it
    EXPECT_EQ(h->signals(), (std::vector<std::string>{
                                R"(task_state:{"state":"running","task":"contract_run"})", "reload:", "reload:",
                                R"(task_state:{"state":"finished","task":"contract_run"})"}));
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "2");
    EXPECT_FALSE(app::g().running);
}

TEST_F(ContractTask, ContractNumZeroReachesTheCountAtOnce) {
    start(scenario({instance(numbered(3)), instance(numbered(3, "b"))}));
    set("contract_num", "0");
    EXPECT_EQ(run().kind, Kind::Ok);
    const std::vector<StatusLine> per_instance = {{"打开通讯录", "n"},
                                                  {"找到第一个好友", "n"},
                                                  {"需要发送好友数量: [0]", "n"},
                                                  {"到达发送数量, 发送数量: [0]", "i"}};
    std::vector<StatusLine> expected = {{"通讯录群发 任务开始", "i"}};
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), per_instance.begin(), per_instance.end());
    expected.push_back({"任务结束", "w"});
    EXPECT_EQ(lines(), expected);
    EXPECT_TRUE(messaged(0).empty());
    EXPECT_TRUE(messaged(1).empty());
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "0");
}

TEST_F(ContractTask, SkipCountPassesThatManyContactsAfterTheFirstUnderA) {
    struct Case {
        const char* skip;
        const char* skip_line;  // null: none
        const char* first_messaged;
    };
    for (const Case& c : {Case{"0", nullptr, "c0"}, Case{"5", "需要跳过好友数量: [5]", "c5"}}) {
        SCOPED_TRACE(c.skip);
        start(scenario({instance(numbered(8))}));
        set("contract_num", "1");
        set("contract_skip_num", c.skip);
        run();
        bool skip_line_seen = false;
        for (const auto& line : lines())
            skip_line_seen |= line.text.starts_with("需要跳过好友数量");
        EXPECT_EQ(skip_line_seen, c.skip_line != nullptr);
        if (c.skip_line) {
            EXPECT_TRUE(has_line(c.skip_line, "n"));
        }
        EXPECT_EQ(messaged(), std::vector<std::string>{c.first_messaged});
        TearDown();
    }
}

TEST_F(ContractTask, StoredSkipCountIsTheStartingCountPlusTheMessagesSent) {
    start(scenario({instance(numbered(8))}));
    set("contract_num", "2");
    set("contract_skip_num", "3");
    run();
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c3", "c4"}));
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "5");
    EXPECT_EQ(h->signals().size(), 2u + 2);  // two reloads between the task's two states
}

TEST_F(ContractTask, ASecondRunGoesOnWhereTheFirstStopped) {
    start(scenario({instance(numbered(8))}));
    set("contract_num", "3");
    run();
    run();
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4", "c5"}));
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "6");
}

TEST_F(ContractTask, ContactWithoutWechatIdIsNotCountedAndLeavesTheIdReadLast) {
    // The third contact shows the first one's id again: only an id read last that the
    // contact without an id left alone makes it the end of the list.
    start(scenario({instance(
        {contact("c0", "same"), contact("c1", ""), contact("c2", "same"), contact("c3", "id3")})}));
    set("contract_num", "5");
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_EQ(messaged(), std::vector<std::string>{"c0"});
    EXPECT_TRUE(has_line("所有联系人已经发送, 任务结束", "w"));
    EXPECT_FALSE(has_line("已发送好友数量: [2]", "n"));
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "1");
}

TEST_F(ContractTask, FilteredLastContactStillEndsTheList) {
    start(scenario({instance(
        {contact("c0", "id0", {{"tags", "客户"}}), contact("c1", "id1", {{"tags", "家人"}})})}));
    set("contract_num", "5");
    set("contract_tag_mode", "1");
    set("contract_tag_in", "客户");
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_EQ(messaged(), std::vector<std::string>{"c0"});
    EXPECT_EQ(lines().back(), (StatusLine{"所有联系人已经发送, 任务结束", "w"}));
    EXPECT_EQ(tasks::mp_contract::global_pre_wechat_id, "id1");
}

TEST_F(ContractTask, LastContactEndsTheTaskWithoutVisitingLaterInstances) {
    start(scenario({instance(numbered(3)), instance(numbered(3, "b"))}));
    set("contract_num", "10");
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_EQ(messaged(0), (std::vector<std::string>{"c0", "c1", "c2"}));
    EXPECT_TRUE(messaged(1).empty());
    const auto all = lines();
    EXPECT_EQ(all.back(), (StatusLine{"所有联系人已经发送, 任务结束", "w"}));
    EXPECT_EQ(std::count(all.begin(), all.end(), StatusLine{"打开通讯录", "n"}), 1);
    EXPECT_FALSE(has_line("任务结束", "w"));
    EXPECT_FALSE(app::g().running);
}

TEST_F(ContractTask, TwoInstancesGetOneMessageEach) {
    start(scenario({instance(numbered(3)), instance(numbered(3, "b"))}));
    set("contract_num", "1");
    set("contract_skip_num", "1");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(messaged(0), std::vector<std::string>{"c1"});
    EXPECT_EQ(messaged(1), std::vector<std::string>{"bc1"});  // the same skip count in both
    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), StatusLine{"到达发送数量, 发送数量: [1]", "i"}),
              2);
    EXPECT_EQ(all.back(), (StatusLine{"任务结束", "w"}));
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "2");
}

TEST_F(ContractTask, InstanceWithoutMainWindowIsPassedOver) {
    json signed_out = instance(numbered(2, "x"));
    signed_out["signed_in"] = false;
    start(scenario({signed_out, instance(numbered(2))}));
    set("contract_num", "1");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(lines().at(1), (StatusLine{"微信没有正常登录", "w"}));
    EXPECT_EQ(messaged(1), std::vector<std::string>{"c0"});
}

TEST_F(ContractTask, NoWeChatRunningEndsNormally) {
    start(scenario({}));
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(lines(), (std::vector<StatusLine>{{"通讯录群发 任务开始", "i"},
                                                 {"未找到已登录的微信 3.x，请先打开并登录微信", "w"},
                                                 {"任务结束", "w"}}));
}

TEST_F(ContractTask, BuiltinScenarioMessagesBothInstances) {
    start(nullptr);
    set("contract_num", "4");
    EXPECT_EQ(run().kind, Kind::Ok);
    const auto report = h->report()["instances"];
    size_t with_messages = 0;
    for (const auto& entry : report) with_messages += entry["messages"].size() == 4;
    EXPECT_EQ(with_messages, 2u);
}

// A list without contacts under A begins at its first letter header, with one line, and
// the broadcast goes down the whole list (before, it scrolled past the end looking for A
// without end). The list scrolls too: more contacts than a screen shows.
TEST_F(ContractTask, AListWithoutAContactUnderABeginsAtItsFirstContactWithOneLine) {
    json contacts = json::array();
    for (int i = 0; i < 40; ++i)
        contacts.push_back(contact("c" + std::to_string(i), "id" + std::to_string(i),
                                   {{"letter", i < 20 ? "B" : "#"}}));
    start(scenario({instance(contacts)}));
    set("contract_num", "100");
    h->desktop().schedule_shift(h->clock().now() + 3600);  // ends a search without end, as a user would
    run();
    for (const auto& line : lines()) EXPECT_NE(line.text, "手动退出, 任务结束");  // not stopped by the key
    EXPECT_EQ(messaged().size(), 40u);
    EXPECT_EQ(messaged().front(), "c0");
    size_t begin_lines = 0, scroll_lines = 0;
    for (const auto& line : h->log_lines()) {
        begin_lines += line.find("通讯录里没有 A 开头的好友, 从第一个好友开始: B") != std::string::npos;
        scroll_lines += line.find("没有找开A") != std::string::npos;
    }
    EXPECT_EQ(begin_lines, 1u);
    EXPECT_EQ(scroll_lines, 0u);
}
