// The simulated WeChat 4.x search, chats and contacts manager, driven only through the
// desktop's input and automation services, on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/wechat.h"
#include "platform/sim/wechat4_chat.h"

using namespace platform;
using namespace platform::sim;
using nlohmann::json;

namespace {

json weixin(json contacts, json more = json::object()) {
    json instance = {{"image_name", "Weixin.exe"}, {"tree", "exposed"}, {"contacts", std::move(contacts)}};
    instance.update(more);
    return instance;
}

json three_contacts() {
    return json::array({{{"nickname", "安娜"}},
                        {{"nickname", "毕晓峰"}, {"remark", "毕总"}, {"tags", "客户,同事"}},
                        {{"nickname", "安娜贝拉"}}});
}

struct Weixin4Chat : ::testing::Test {
    VirtualClock clock;
    std::unique_ptr<Desktop> desktop_holder;
    WeChatInstance* instance = nullptr;

    Desktop& desktop() { return *desktop_holder; }
    Automation& automation() { return desktop().automation(); }

    // A fresh desktop with this one 4.x instance, its main window in front.
    void start(const json& weixin_instance) {
        desktop_holder = std::make_unique<Desktop>(clock);
        build_desktop(desktop(), parse_scenario({{"instances", json::array({weixin_instance})}}));
        instance = nullptr;
        for (const auto& process : desktop().processes().list())
            if (auto* found = wechat_instance(desktop(), process.pid)) instance = found;
        ASSERT_TRUE(instance);
        desktop().bring_to_front(instance->main_window);
    }

    // The first element below the scope whose properties pass the test (depth first).
    ElementRef find(const std::function<bool(const ElementInfo&)>& test, ElementRef scope = nullptr) {
        std::function<ElementRef(const ElementRef&)> walk = [&](const ElementRef& e) -> ElementRef {
            for (const auto& child : automation().children_with_info(e)) {
                if (test(child.info)) return child.element;
                if (auto found = walk(child.element)) return found;
            }
            return nullptr;
        };
        return walk(scope ? scope : automation().root());
    }
    ElementRef by_id(const std::string& id) {
        return find([&](const ElementInfo& info) { return info.automation_id == id; });
    }
    ElementRef by_name(ControlType type, const std::string& name) {
        return find([&](const ElementInfo& info) { return info.control_type == type && info.name == name; });
    }
    void click(const ElementRef& e) {
        ASSERT_TRUE(e);
        const auto rect = automation().info(e).rect;
        desktop().move_pointer(rect.center_x(), rect.center_y());
        desktop().click();
    }
    void paste(const std::string& text) {
        desktop().clipboard_text = text;
        desktop().press(Key::CtrlV);
    }
    void search(const std::string& text) {
        click(by_name(ControlType::Edit, "搜索"));
        paste(text);
    }
    // The popup's results: class name and Name of each, in order.
    std::vector<std::pair<std::string, std::string>> results() {
        std::vector<std::pair<std::string, std::string>> items;
        const auto popup = by_id("search_list");
        if (!popup) return items;
        for (const auto& child : automation().children_with_info(popup))
            if (child.info.automation_id.starts_with("search_item_"))
                items.emplace_back(child.info.class_name, child.info.name);
        return items;
    }
    ElementRef result(const std::string& name) {
        const auto popup = by_id("search_list");
        return popup ? find([&](const ElementInfo& info) { return info.name == name; }, popup) : nullptr;
    }
    std::optional<std::string> input_value() {
        const auto input = by_id("chat_input_field");
        return input ? automation().value(input) : std::nullopt;
    }
    std::string input_name() {
        const auto input = by_id("chat_input_field");
        return input ? automation().info(input).name : "<no input>";
    }
    std::string focused_id() { return automation().info(automation().focused()).automation_id; }
    void open_chat_of(const std::string& query, const std::string& name) {
        search(query);
        clock.sleep_for(1);
        click(result(name));
        clock.sleep_for(1);
    }
    json messages() { return desktop().instance_report(instance->pid)["messages"]; }
};

using Results = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST_F(Weixin4Chat, ResultsShowOnlyOnceTheSearchDelayHasPassedGroupsFirst) {
    for (const double delay : {0.3, 1.5}) {
        SCOPED_TRACE(delay);
        // The sections as one account orders them: groups first.
        start(weixin(three_contacts(), {{"search_delay", delay},
                                        {"groups", {"安娜的家人群", "同学群"}},
                                        {"result_sections", {"groups", "frequent", "contacts", "web"}}}));
        search("安娜");
        clock.sleep_for(delay - 0.05);
        EXPECT_TRUE(results().empty());
        clock.sleep_for(0.1);
        const Results expected = {
            {"mmui::XTableCell", "安娜的家人群"},
            {"mmui::SearchContentCellView", "安娜"},
            {"mmui::SearchContentCellView", "安娜贝拉"},
            {"mmui::SearchWebCell", "搜一搜 安娜"},
        };
        EXPECT_EQ(results(), expected);
    }
}

TEST_F(Weixin4Chat, ARemarkFindsItsContactAndANewQueryHidesTheOldResults) {
    start(weixin(three_contacts()));
    search("毕总");
    clock.sleep_for(0.5);
    EXPECT_EQ(results(), (Results{{"mmui::SearchContentCellView", "毕总"}, {"mmui::SearchWebCell", "搜一搜 毕总"}}));
    desktop().press(Key::CtrlA);
    paste("安娜");
    EXPECT_TRUE(results().empty());  // until the new query's results are due
    EXPECT_EQ(weixin4::search_query(desktop(), *instance), "安娜");
}

TEST_F(Weixin4Chat, AResultOpensItsChatWhoseInputShowsLateNamedAfterIt) {
    start(weixin(three_contacts()));
    EXPECT_EQ(input_name(), "安娜");  // the first chat is open to begin with
    search("毕总");
    clock.sleep_for(0.5);
    click(result("毕总"));
    EXPECT_EQ(input_name(), "<no input>");  // the new chat's field has not shown yet
    clock.sleep_for(0.3);
    EXPECT_EQ(input_name(), "毕总\n按 Enter 发送, Ctrl+Enter 换行");  // with its tooltip
    EXPECT_EQ(focused_id(), "chat_input_field");
    EXPECT_EQ(weixin4::open_chat_name(desktop(), *instance), "毕总");
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(weixin4::search_query(desktop(), *instance), "");
}

TEST_F(Weixin4Chat, TheChatAlreadyOpenKeepsItsFieldAndDoesNotFocusIt) {
    start(weixin(three_contacts()));
    open_chat_of("安娜", "安娜");
    EXPECT_EQ(input_name(), "安娜");
    EXPECT_NE(focused_id(), "chat_input_field");
}

TEST_F(Weixin4Chat, PastedTextShowsAfterAMomentAndOnlyTheChosenKeySends) {
    struct Case {
        const char* send_key;
        Key pressed;
        bool sends;
    };
    for (const Case& c : {Case{"enter", Key::Enter, true}, Case{"enter", Key::CtrlEnter, false},
                          Case{"ctrl+enter", Key::CtrlEnter, true}, Case{"ctrl+enter", Key::Enter, false}}) {
        SCOPED_TRACE(std::string(c.send_key) + (c.pressed == Key::Enter ? " / Enter" : " / Ctrl+Enter"));
        start(weixin(three_contacts(), {{"send_key", c.send_key}}));
        open_chat_of("毕总", "毕总");
        click(by_id("chat_input_field"));
        paste("你好");
        EXPECT_EQ(input_value(), "");
        clock.sleep_for(0.2);
        EXPECT_EQ(input_value(), "你好");
        desktop().press(c.pressed);
        if (c.sends) {
            EXPECT_EQ(input_value(), "");
            EXPECT_EQ(messages(), json::array({{{"to", "毕总"}, {"text", "你好"}}}));
        } else {
            EXPECT_EQ(input_value(), "你好\n");
            EXPECT_TRUE(messages().empty());
        }
    }
}

TEST_F(Weixin4Chat, EnterInTheSearchBoxOpensTheFirstResultAGroupIfOneMatched) {
    start(weixin(three_contacts(), {{"groups", {"安娜的家人群"}}, {"result_sections", {"groups", "contacts", "frequent", "web"}}}));
    search("安娜");
    clock.sleep_for(0.5);
    desktop().press(Key::Enter);
    EXPECT_EQ(weixin4::open_chat_name(desktop(), *instance), "安娜的家人群");
}

TEST_F(Weixin4Chat, FaultsBreakTheirStepAndNothingElse) {
    struct Case {
        const char* fault;
        bool results;       // the popup shows
        const char* chat;   // the chat that opens from the result "毕总"
        bool input;         // its field shows
        const char* value;  // what the field shows after a paste of "你好"
    };
    for (const Case& c : {Case{"search_results_missing", false, "安娜", true, "你好"},
                          Case{"chat_input_missing", true, "毕总", false, nullptr},
                          Case{"wrong_chat", true, "安娜贝拉", true, "你好"},
                          Case{"paste_lost", true, "毕总", true, ""}}) {
        SCOPED_TRACE(c.fault);
        start(weixin(three_contacts(), {{"faults", {{c.fault, true}}}}));
        search("毕总");
        clock.sleep_for(5);
        EXPECT_EQ(!results().empty(), c.results);
        if (c.results) click(result("毕总"));
        clock.sleep_for(5);
        EXPECT_EQ(weixin4::open_chat_name(desktop(), *instance), c.chat);
        EXPECT_EQ(by_id("chat_input_field") != nullptr, c.input);
        if (!c.input) continue;
        click(by_id("chat_input_field"));
        paste("你好");
        clock.sleep_for(5);
        EXPECT_EQ(input_value(), c.value);
    }
}

TEST_F(Weixin4Chat, TheContactsManagerListsNicknameRemarkAndTagsLateAndEscapeClosesIt) {
    start(weixin(three_contacts()));
    click(by_name(ControlType::Button, "通讯录"));
    click(by_name(ControlType::Button, "通讯录管理"));
    auto list = find([](const ElementInfo& info) { return info.class_name == "mmui::ContactsManagerDetailView"; });
    ASSERT_TRUE(list);
    EXPECT_TRUE(automation().children_with_info(list).empty());
    clock.sleep_for(0.6);
    std::vector<std::string> rows;
    for (const auto& row : automation().children_with_info(list)) rows.push_back(row.info.name);
    EXPECT_EQ(rows, (std::vector<std::string>{"安娜  ", "毕晓峰 毕总 客户,同事", "安娜贝拉  "}));
    EXPECT_EQ(desktop().windows().list().front().title, "通讯录管理");
    desktop().press(Key::Escape);
    EXPECT_FALSE(by_id("chat_input_field") == nullptr);
    for (const auto& window : desktop().windows().list()) EXPECT_NE(window.title, "通讯录管理");
}

TEST(Weixin4ChatScenario, KeysAreReadAndWrongValuesNamed) {
    const auto read = [](json more) {
        return parse_scenario({{"instances", json::array({weixin(json::array(), std::move(more))})}})
            .instances.at(0)
            .weixin4_chat;
    };
    const auto defaults = read(json::object());
    EXPECT_EQ(defaults.search_delay, 0.3);
    EXPECT_EQ(defaults.send_key, "enter");
    EXPECT_TRUE(defaults.groups.empty());
    const auto set = read({{"search_delay", 2}, {"send_key", "ctrl+enter"}, {"groups", {"群"}}});
    EXPECT_EQ(set.search_delay, 2);
    EXPECT_EQ(set.send_key, "ctrl+enter");
    EXPECT_EQ(set.groups, std::vector<std::string>{"群"});
    struct Case {
        json more;
        const char* message;
    };
    for (const Case& c : {Case{{{"send_key", "shift+enter"}}, "instances[0].send_key: expected \"enter\" or \"ctrl+enter\""},
                          Case{{{"search_delay", -1}}, "instances[0].search_delay: expected a number not below 0"},
                          Case{{{"groups", {""}}}, "instances[0].groups[0]: expected a non-empty string"},
                          Case{{{"faults", {{"paste_lost", 1}}}}, "instances[0].faults.paste_lost: expected true or false"}}) {
        SCOPED_TRACE(c.message);
        try {
            read(c.more);
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}
