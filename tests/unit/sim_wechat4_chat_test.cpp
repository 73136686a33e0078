// The simulated WeChat 4.x search, chats and contacts manager, driven only through the
// desktop's input and automation services, on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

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

// A message sent goes into the journal (--sim-journal) at once, as a 3.x one does: the
// same line {"pid", "to", "text"} as the report's.
TEST_F(Weixin4Chat, AMessageSentIsJournaledAsItArrives) {
    start(weixin(three_contacts()));
    const auto journal = std::filesystem::temp_directory_path() / ("wx_journal4_" + std::to_string(getpid()) + ".txt");
    std::filesystem::remove(journal);
    desktop().journal_path = journal;
    open_chat_of("毕总", "毕总");
    click(by_id("chat_input_field"));
    paste("你好");
    clock.sleep_for(0.2);
    desktop().press(Key::Enter);
    std::ifstream in(journal);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(json::parse(line), (json{{"pid", instance->pid}, {"to", "毕总"}, {"text", "你好"}}));
    EXPECT_FALSE(std::getline(in, line));
    std::filesystem::remove(journal);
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

json numbered_contacts(int count) {
    json contacts = json::array();
    for (int i = 0; i < count; ++i) contacts.push_back({{"nickname", "好友" + std::to_string(i)}});
    return contacts;
}

// The lists as reported: only the rows on screen are in the tree; a row keeps its
// element (and RuntimeId) while it stays on screen and gets a new one when it comes
// back; the wheel over the list scrolls three rows a notch, Home/End/PageDown only while
// the list has the focus.
TEST_F(Weixin4Chat, VirtualisedListsHoldOnlyTheRowsOnScreenAndOnlyTheWheelAndKeysScrollThem) {
    struct Case {
        const char* list;
        std::function<ElementRef()> open;
        std::function<std::string(int)> row_name;
    };
    const Case cases[] = {
        {"the contacts manager's",
         [&] {
             click(by_name(ControlType::Button, "通讯录"));
             click(by_name(ControlType::Button, "通讯录管理"));
             clock.sleep_for(0.6);
             return find([](const ElementInfo& info) { return info.class_name == "mmui::ContactsManagerDetailView"; });
         },
         [](int i) { return "好友" + std::to_string(i) + "  "; }},
        {"the contacts view's",
         [&] {
             click(by_name(ControlType::Button, "通讯录"));
             return by_id("primary_table_.contact_list");
         },
         [](int i) { return "好友" + std::to_string(i); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        start(weixin(numbered_contacts(30)));
        const auto list = c.open();
        ASSERT_TRUE(list);
        const Rect area = automation().info(list).rect;
        const auto screen = [&] {
            std::vector<std::pair<std::string, std::string>> rows;  // Name, RuntimeId
            for (const auto& row : automation().children_with_info(list)) {
                EXPECT_GE(row.info.rect.top, area.top);
                EXPECT_LE(row.info.rect.bottom, area.bottom);
                rows.emplace_back(row.info.name, row.info.runtime_id);
            }
            return rows;
        };
        const auto first_names = [&](const std::vector<std::pair<std::string, std::string>>& rows) {
            return rows.empty() ? std::string() : rows.front().first;
        };
        const auto top = screen();
        ASSERT_EQ(top.size(), 9u);
        EXPECT_EQ(first_names(top), c.row_name(0));

        desktop().move_pointer(area.center_x(), area.center_y());
        desktop().wheel(-1);
        const auto down = screen();
        ASSERT_EQ(down.size(), 9u);
        EXPECT_EQ(first_names(down), c.row_name(3));
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(down[i], top[i + 3]) << i;  // stayed: the same element
        desktop().wheel(1);
        const auto back = screen();
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(back[i].first, top[i].first);
            EXPECT_NE(back[i].second, top[i].second) << i;  // came back: a new element
        }

        // Keys scroll it only while it has the focus.
        desktop().press(Key::PageDown);
        EXPECT_EQ(first_names(screen()), c.row_name(0));
        click(list);
        desktop().press(Key::PageDown);
        EXPECT_EQ(first_names(screen()), c.row_name(9));
        desktop().press(Key::End);
        EXPECT_EQ(first_names(screen()), c.row_name(21));
        desktop().wheel(-5);  // at the end: nothing further
        EXPECT_EQ(first_names(screen()), c.row_name(21));
        desktop().press(Key::Home);
        EXPECT_EQ(first_names(screen()), c.row_name(0));
    }
}

// The chat input as reported per version: an Edit named after the chat before 4.1, its
// AutomationId from 4.1, its class too from 4.1.10.
TEST_F(Weixin4Chat, TheChatInputIsShapedByTheVersion) {
    struct Case {
        const char* version;
        const char* automation_id;
        const char* class_name;
    };
    for (const Case& c : {Case{"4.0.3.22", "", ""}, Case{"4.1.8.29", "chat_input_field", ""},
                          Case{"4.1.10.53", "chat_input_field", "mmui::ChatInputField"},
                          Case{"4.1.12.7", "chat_input_field", "mmui::ChatInputField"}}) {
        SCOPED_TRACE(c.version);
        start(weixin(three_contacts(), {{"version", c.version}}));
        open_chat_of("毕总", "毕总");  // the second contact: on 4.1 its Name has the tooltip after it
        const auto input = find([](const ElementInfo& info) {
            return info.control_type == ControlType::Edit && info.name.starts_with("毕总");
        });
        ASSERT_TRUE(input);
        const auto info = automation().info(input);
        EXPECT_EQ(info.automation_id, c.automation_id);
        EXPECT_EQ(info.class_name, c.class_name);
        if (std::string(c.automation_id).empty()) {
            EXPECT_EQ(info.name, "毕总");
        }
    }
}

// Every Name in the instance's UI language; the search's sections in the order the
// scenario gives, each under its header.
TEST_F(Weixin4Chat, NamesAreInTheUiLanguageAndResultsUnderTheirSectionsHeaders) {
    struct Case {
        const char* language;
        std::vector<std::string> tabs;
        const char* search;
        const char* manager;
        std::vector<std::string> rows;  // the popup's, for "好友" with two groups
    };
    const Case cases[] = {
        {"zh-CN", {"微信", "通讯录", "收藏", "朋友圈"}, "搜索", "通讯录管理",
         {"最常使用", "好友0", "好友1", "好友2", "联系人", "好友3", "群聊", "好友群", "搜索网络结果"}},
        {"en", {"Chats", "Contacts", "Favorites", "Moments"}, "Search", "Manage Contacts",
         {"Frequently Used", "好友0", "好友1", "好友2", "Contacts", "好友3", "Group Chats", "好友群", "Search the Web"}},
        {"zh-TW", {"微信", "通訊錄", "收藏", "朋友圈"}, "搜尋", "通訊錄管理",
         {"最常使用", "好友0", "好友1", "好友2", "聯絡人", "好友3", "群組", "好友群", "搜尋網路結果"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        start(weixin(numbered_contacts(4), {{"language", c.language}, {"groups", {"好友群"}}}));
        const auto bar = by_id("main_tabbar");
        std::vector<std::string> tabs;
        for (const auto& button : automation().children_with_info(bar)) tabs.push_back(button.info.name);
        EXPECT_EQ(tabs, c.tabs);
        click(by_name(ControlType::Edit, c.search));
        paste("好友");
        clock.sleep_for(0.5);
        std::vector<std::string> rows;
        for (const auto& row : automation().children_with_info(by_id("search_list"))) rows.push_back(row.info.name);
        EXPECT_EQ(rows, c.rows);
        desktop().press(Key::Escape);
        click(by_name(ControlType::Button, c.tabs[1]));
        click(by_name(ControlType::Button, c.manager));
        EXPECT_EQ(desktop().windows().list().front().title, c.manager);
    }
    start(weixin(numbered_contacts(4), {{"groups", {"好友群"}}, {"result_sections", {"web", "groups", "contacts", "frequent"}}}));
    search("好友");
    clock.sleep_for(0.5);
    std::vector<std::string> rows;
    for (const auto& row : automation().children_with_info(by_id("search_list"))) rows.push_back(row.info.name);
    EXPECT_EQ(rows, (std::vector<std::string>{"搜索网络结果", "搜一搜 好友", "群聊", "好友群", "联系人", "好友3", "最常使用",
                                              "好友0", "好友1"}));  // nine rows on screen
}

TEST_F(Weixin4Chat, AMainWindowThatMinimisesItselfDoesSoWhenFirstRead) {
    start(weixin(three_contacts(), {{"minimize_on_automation", true}}));
    EXPECT_FALSE(desktop().window(instance->main_window)->minimized);
    by_id("main_tabbar");
    EXPECT_TRUE(desktop().window(instance->main_window)->minimized);
    desktop().windows().restore(instance->main_window);
    by_id("main_tabbar");
    EXPECT_FALSE(desktop().window(instance->main_window)->minimized);  // once only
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
                          Case{{{"faults", {{"paste_lost", 1}}}}, "instances[0].faults.paste_lost: expected true or false"},
                          Case{{{"language", "fr"}}, "instances[0].language: expected \"zh-CN\", \"en\" or \"zh-TW\""},
                          Case{{{"visible_rows", 0}}, "instances[0].visible_rows: expected a whole number from 1 to 1000"},
                          Case{{{"visible_rows", 2.5}}, "instances[0].visible_rows: expected a whole number from 1 to 1000"},
                          Case{{{"result_sections", {"web", "web"}}},
                               "instances[0].result_sections: expected a list of \"frequent\", \"contacts\", \"groups\" and \"web\", each once"},
                          Case{{{"result_sections", {"people"}}},
                               "instances[0].result_sections: expected a list of \"frequent\", \"contacts\", \"groups\" and \"web\", each once"}}) {
        SCOPED_TRACE(c.message);
        try {
            read(c.more);
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}
