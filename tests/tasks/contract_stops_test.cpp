// How the contacts broadcast ends otherwise: the Shift key, a failure inside the contact
// step, and a failure before the contact steps begin.
#include "platform/sim/wechat.h"
#include "tasks/contract_support.h"

using namespace contract_tests;
using Kind = platform::CallOutcome::Kind;

TEST_F(ContractTask, ShiftDuringTheDelayEndsTheDelayAndTheTaskAtOnce) {
    start(scenario({instance(numbered(5))}));
    set("contract_num", "3");
    set("contract_skip_num", "3");
    set("contract_delay_time", "1000");  // the first message goes out well before t = 500
    h->desktop().schedule_shift(500);
    EXPECT_EQ(run().kind, Kind::Aborted);

    const auto all = lines();
    ASSERT_GE(all.size(), 2u);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3], (StatusLine{"已发送好友数量: [1]", "n"}));
    EXPECT_EQ(all[all.size() - 2], (StatusLine{"手动退出, 任务结束", "e"}));
    EXPECT_EQ(all.back(), summary_line(1, 0, 0, 1));
    EXPECT_EQ(messaged(), std::vector<std::string>{"c3"});
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "4");  // stored right after the message
    EXPECT_LT(h->clock().now(), 500 + 2.5 + 1);              // the delay ended at the press
    // Neither "通讯录" nor the contact was clicked again: the chat is still open.
    const json report = h->report();
    const auto pid = report["instances"].at(0)["pid"].get<platform::Pid>();
    auto* wechat = platform::sim::wechat_instance(h->desktop(), pid);
    ASSERT_TRUE(wechat);
    EXPECT_EQ(wechat->content->children.at(0)->info.name, "聊天");
    EXPECT_FALSE(app::g().running);
}

TEST_F(ContractTask, FailureInsideTheContactStepEndsTheTaskWithItsLine) {
    struct Case {
        const char* what;
        json faults;
        std::pair<const char*, const char*> setting;
        size_t messages;
    };
    const Case cases[] = {
        {"no send button", {{"send_button_missing", true}}, {"contract_num", "2"}, 0},
        {"no message button", {{"message_button_missing", true}}, {"contract_num", "2"}, 0},
        {"a delay that is no number", json::object(), {"contract_delay_time", "soon"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(scenario({instance(numbered(3), c.faults), instance(numbered(3, "b"))}));
        set(c.setting.first, c.setting.second);
        EXPECT_EQ(run().kind, Kind::Aborted);
        const auto all = lines();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], (StatusLine{step_failed, "w"}));
        EXPECT_EQ(all.back(), summary_line(1, 0, 0, static_cast<int>(c.messages)));
        EXPECT_EQ(messaged(0).size(), c.messages);
        EXPECT_TRUE(messaged(1).empty());  // the abort ends the whole task
        EXPECT_FALSE(has_line("任务结束", "w"));
        EXPECT_TRUE(app::g().running);  // left raised: the closing steps did not run
        TearDown();
    }
}

TEST_F(ContractTask, FailureBeforeTheContactStepsEndsTheCallWithoutAStatusLine) {
    struct Case {
        const char* key;
        const char* value;
        const char* last_line;
    };
    const Case cases[] = {
        {"contract_skip_num", "three", "找到第一个好友"},
        {"contract_num", "many", "找到第一个好友"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        start(scenario({instance(numbered(3))}));
        set(c.key, c.value);
        const auto outcome = run();
        EXPECT_EQ(outcome.kind, Kind::Failed);
        EXPECT_NE(outcome.error.find(c.value), std::string::npos) << outcome.error;
        const auto all = lines();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], (StatusLine{c.last_line, "n"}));
        EXPECT_EQ(all.back(), summary_line(1, 0, 0, 0));  // a failed call still sums up
        EXPECT_TRUE(messaged().empty());
        EXPECT_TRUE(app::g().running);
        TearDown();
    }
}
