// WeChat 3.x's contact steps and the broadcast's choices on top of them, on the
// simulated WeChat contacts view, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/g.h"
#include "core/log.h"
#include "platform/sim/wechat.h"
#include "platform/sim/wechat_contacts.h"
#include "tasks/mp_contract_fun.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/steps.h"
#include "wechat/uia.h"

using namespace platform;
using namespace platform::sim;
namespace fun = tasks::mp_contract_fun;
using wechat::uia::Control;

namespace {

struct ContractFunFixture : ::testing::Test {
    VirtualClock clock;
    Desktop desktop{clock};
    Services saved = services();
    ClockParticipant participant{clock};
    WeChatInstance* instance = nullptr;
    std::unique_ptr<wechat::steps::ContactSteps> steps = wechat::steps::contact_steps(wechat::controls::wechat3);
    std::mutex log_mutex;
    std::vector<std::string> log;

    void SetUp() override {
        app::reset_globals();
        desktop.install();
        services().clock = &clock;
        app::g().running = true;
        app::set_log_observer([this](const std::string& line) {
            std::lock_guard lock(log_mutex);
            log.push_back(line);
        });
        settings({});
    }
    void TearDown() override {
        wechat::forget_instance();
        app::set_log_observer(nullptr);
        app::reset_globals();
        services() = saved;
    }

    // One signed-in instance with these contacts, its contacts view shown.
    void build(const nlohmann::json& contacts,
               const nlohmann::json& faults = nlohmann::json::object()) {
        build_desktop(
            desktop,
            parse_scenario({{"instances", {{{"contacts", contacts}, {"faults", faults}}}}}));
        for (const auto& process : desktop.processes().list())
            if (auto* found = wechat_instance(desktop, process.pid)) instance = found;
        ASSERT_TRUE(instance);
        wechat::open_wechat(instance->pid);  // the instance being worked on
        steps->open_view();
    }
    // The contract settings with their defaults, changed as given.
    void settings(const std::map<std::string, std::string>& changes) {
        auto snapshot = std::make_shared<app::Settings>();
        for (const auto& [key, value] :
             std::map<std::string, std::string>{{"contract_nickname_mode", "0"},
                                                {"contract_tag_mode", "0"},
                                                {"contract_tag_in", ""},
                                                {"contract_tag_out", ""}})
            snapshot->set(key, value);
        for (const auto& [key, value] : changes) snapshot->set(key, value);
        app::g().db_dict.store(snapshot);
    }
    void select(const std::string& name) { Control(ControlType::ListItem, name).click(); }
    std::string selected() { return contacts::selected_name(desktop, *instance); }
    long log_count(const std::string& line) {
        std::lock_guard lock(log_mutex);
        return std::count(log.begin(), log.end(), line);
    }
    // Clears running after `after` seconds of virtual time, as a Shift press would.
    std::thread stop_after(double after) {
        return participant_thread(clock, [this, after] {
            clock.sleep_for(after);
            app::g().running = false;
        });
    }
};

nlohmann::json named(int count, const std::string& letter = "A") {
    auto list = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"name", letter + std::to_string(i)},
                        {"letter", letter},
                        {"wechat_id", "id" + std::to_string(i)}});
    return list;
}

}  // namespace

TEST_F(ContractFunFixture, GotoTopAtTheTopClicksTheSecondEntryAndScrollsNothing) {
    build(named(40));
    steps->go_to_top();
    EXPECT_EQ(contacts::first_visible_row(desktop, *instance), 0);
    auto second = Control(ControlType::List, "联系人").child(1).rect();
    EXPECT_TRUE(second.contains(desktop.pointer_x(), desktop.pointer_y()));
}

TEST_F(ContractFunFixture, GotoTopScrollsAFarScrolledListBackToItsTop) {
    build(named(600));
    Control(ControlType::List, "联系人").child(1).click();
    desktop.wheel(-190);  // 570 rows down: more than one turn of 50 notches brings back
    ASSERT_GT(contacts::first_visible_row(desktop, *instance), 150);
    steps->go_to_top();
    EXPECT_EQ(contacts::first_visible_row(desktop, *instance), 0);
}

TEST_F(ContractFunFixture, GotoTopFailsWithoutTheContactList) {
    build(named(3));
    Control(ControlType::Button, "聊天").click();
    EXPECT_THROW(steps->go_to_top(), std::runtime_error);
}

TEST_F(ContractFunFixture, FirstContractClickSelectsTheFirstContactUnderA) {
    build({{{"name", "Bea"}, {"letter", "B"}},
           {{"name", "Ann"}, {"letter", "A"}},
           {{"name", "Al"}, {"letter", "A"}}});
    steps->go_to_top();
    steps->select_first();
    EXPECT_EQ(selected(), "Ann");
    EXPECT_EQ(wechat::uia::focused().name(), "Ann");
    EXPECT_EQ(log_count("控件 A 可见"), 1);
    EXPECT_EQ(log_count("点击第一个好友"), 1);
}

// A list without contacts under A begins at the first header of another letter (headers
// come in order), with one line; a list that shows no letter header at all, down to its
// end, fails the step instead of scrolling without end.
TEST_F(ContractFunFixture, WithoutAContactUnderATheFirstContactIsTheFirstUnderTheFirstLetter) {
    nlohmann::json contacts = named(20, "C");
    for (auto& contact : named(20, "#")) contacts.push_back(contact);
    build(contacts);
    steps->go_to_top();
    steps->select_first();
    EXPECT_EQ(selected(), "C0");
    EXPECT_EQ(log_count("通讯录里没有 A 开头的好友, 从第一个好友开始: C"), 1);
    EXPECT_EQ(log_count("没有找开A, 向下滚动"), 0);
}

TEST_F(ContractFunFixture, AListWithoutALetterHeaderDownToItsEndFailsTheFirstContactsSearch) {
    build(named(0));
    steps->go_to_top();
    auto stopper = stop_after(600);  // ends a search without end (a stop, not this failure)
    EXPECT_THROW(steps->select_first(), std::runtime_error);
    EXPECT_LT(clock.now(), 600);
    clock.sleep_for(600);  // lets the stopper's time come
    stopper.join();
}

TEST_F(ContractFunFixture, SkipContractsPressesDownWithHalfASecondEach) {
    build(named(10));
    steps->go_to_top();
    steps->select_first();
    for (long long skip : {0LL, -2LL}) {
        const double before = clock.now();
        fun::skip_contracts(*steps, skip);
        EXPECT_EQ(selected(), "A0");
        EXPECT_EQ(clock.now(), before);
    }
    const double before = clock.now();
    fun::skip_contracts(*steps, 5);
    EXPECT_EQ(selected(), "A5");
    EXPECT_DOUBLE_EQ(clock.now() - before, 2.5);
}

TEST_F(ContractFunFixture, WechatIdIsTheValueAfterTheLabelOrNothing) {
    build({{{"name", "Ann"}, {"letter", "A"}, {"wechat_id", "ann_1"}},
           {{"name", "Al"}, {"letter", "A"}, {"wechat_id", ""}}});
    select("Ann");
    EXPECT_EQ(steps->wechat_id(), "ann_1");
    select("Al");
    const double before = clock.now();
    EXPECT_EQ(steps->wechat_id(), std::nullopt);
    EXPECT_NEAR(clock.now() - before, 0.1, 1e-9);  // the exists test's wait, no more
}

TEST_F(ContractFunFixture, TagFilterModesAndLists) {
    build({{{"name", "Tagged"}, {"letter", "A"}, {"tags", "客户,同事"}},
           {{"name", "Untagged"}, {"letter", "A"}}});
    struct Case {
        const char* mode;
        const char* in;
        const char* out;
        bool tagged_passes;
        bool untagged_passes;
    };
    const Case cases[] = {
        {"0", "", "", true, true},
        {"3", "家人", "客户", true, true},  // any other mode: everyone passes
        {" 1", "家人", "", true, true},     // mode texts are compared whole
        {"01", "家人", "", true, true},
        {"1", "", "", true, false},  // an empty list matches any tag text
        {"1", "客户", "", true, false},
        {"1", "家人", "", false, false},
        {"1", "家人, 同事", "", true, false},      // trimmed entries
        {"1", "家人，　同事　", "", true, false},  // full-width comma and ideographic space
        {"1", "家人,,朋友", "", true, false},      // two separators: an empty entry
        {"1", "家人,", "", true, false},           // a separator at the end
        {"1", "客", "", true, false},              // a substring of the tag text
        {"2", "", "", false, true},
        {"2", "", "同事", false, true},
        {"2", "", "家人", true, true},
        {"2", "", "家人，朋友", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode '") + c.mode + "' in '" + c.in + "' out '" + c.out + "'");
        settings({{"contract_tag_mode", c.mode},
                  {"contract_tag_in", c.in},
                  {"contract_tag_out", c.out}});
        select("Tagged");
        EXPECT_EQ(fun::tag_mode(*steps), c.tagged_passes);
        select("Untagged");
        EXPECT_EQ(fun::tag_mode(*steps), c.untagged_passes);
    }
}

TEST_F(ContractFunFixture, NicknameModes) {
    build({{{"name", "Boss R"}, {"letter", "A"}, {"nickname", "boss nick"}, {"remark", "Boss R"}},
           {{"name", "plain nick"}, {"letter", "A"}, {"nickname", "plain nick"}}});
    struct Case {
        const char* mode;
        const char* contact;
        const char* prefix;
    };
    const Case cases[] = {
        {"1", "Boss R", "boss nick"},
        {"1", "plain nick", "plain nick"},  // no "昵称：" row: the name before "更多"
        {"2", "Boss R", "Boss R"},
        {"2", "plain nick", ""},
        {"0", "Boss R", ""},
        {"1 ", "Boss R", ""},
        {"x", "Boss R", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.contact);
        settings({{"contract_nickname_mode", c.mode}});
        select(c.contact);
        EXPECT_EQ(fun::get_nickname(*steps), c.prefix);
    }
}

TEST_F(ContractFunFixture, UnreachableRemarkIsAFailure) {
    build({{{"name", "Boss R"}, {"letter", "A"}, {"nickname", "boss"}, {"remark", "Boss R"}}},
          {{"remark_unreachable", true}});
    settings({{"contract_nickname_mode", "2"}});
    select("Boss R");
    EXPECT_THROW(fun::get_nickname(*steps), std::exception);
}

TEST_F(ContractFunFixture, SendMessageReplacesTheDraftAndSendsTheWholeText) {
    build({{{"name", "Ann"}, {"letter", "A"}}});
    select("Ann");
    Control(ControlType::Button, "发消息").click();
    desktop.clipboard_text = "left over";
    desktop.press(Key::CtrlV);

    const double before = clock.now();
    steps->send_text("Ann 你好\n第二行");
    EXPECT_DOUBLE_EQ(clock.now() - before, 4);
    EXPECT_EQ(desktop.instance_report(instance->pid)["messages"],
              nlohmann::json::parse(R"([{"to": "Ann", "text": "Ann 你好\n第二行"}])"));
    EXPECT_EQ(desktop.clipboard_text, "Ann 你好\n第二行");
}

TEST_F(ContractFunFixture, SendMessageFailsWithoutTheSendButton) {
    build({{{"name", "Ann"}, {"letter", "A"}}}, {{"send_button_missing", true}});
    select("Ann");
    Control(ControlType::Button, "发消息").click();
    EXPECT_THROW(steps->send_text(" 你好"), std::runtime_error);
    EXPECT_EQ(contacts::chat_input(desktop, *instance), " 你好");  // the keys stay sent
    EXPECT_TRUE(desktop.instance_report(instance->pid)["messages"].empty());
}

TEST_F(ContractFunFixture, SendMessageStopsBetweenItsKeys) {
    build({{{"name", "Ann"}, {"letter", "A"}}});
    select("Ann");
    Control(ControlType::Button, "发消息").click();
    auto stopper = stop_after(2.5);
    EXPECT_THROW(steps->send_text(" 你好"), wechat::TaskAbort);
    stopper.join();
    // Typed, then the stop check after the paste ends it before the send.
    EXPECT_EQ(contacts::chat_input(desktop, *instance), " 你好");
    EXPECT_TRUE(desktop.instance_report(instance->pid)["messages"].empty());
}
