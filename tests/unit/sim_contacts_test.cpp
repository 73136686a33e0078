#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/wechat.h"
#include "platform/sim/wechat_contacts.h"

using namespace platform;
using namespace platform::sim;

namespace {

ContactSpec contact(std::string name, std::string letter, std::string wechat_id = {},
                    std::string nickname = {}, std::string remark = {}, std::string tags = {}) {
    return {std::move(name),     std::move(letter), std::move(wechat_id),
            std::move(nickname), std::move(remark), std::move(tags)};
}

// n contacts under A named a0, a1, ... with ids id0, id1, ...
std::vector<ContactSpec> many_contacts(int n) {
    std::vector<ContactSpec> list;
    for (int i = 0; i < n; ++i)
        list.push_back(contact("a" + std::to_string(i), "A", "id" + std::to_string(i)));
    return list;
}

// A WeChat main window built by hand: a navigation Button "通讯录" and the content area,
// driven only through the desktop's input and automation services.
struct ContactsFixture : ::testing::Test {
    VirtualClock clock;
    Desktop desktop{clock};
    WeChatInstance instance;
    Automation& automation = desktop.automation();
    NodePtr contacts_button;

    void show(std::vector<ContactSpec> contacts, nlohmann::json faults = nlohmann::json::object()) {
        instance.pid = desktop.add_process("WeChat.exe");
        instance.setup.contacts = std::move(contacts);
        instance.setup.faults = std::move(faults);
        instance.main_root =
            make_node(ControlType::Window, "微信", {0, 0, 1000, 800}, "WeChatMainWndForPC");
        contacts_button =
            instance.main_root->append(make_node(ControlType::Button, "通讯录", {0, 100, 60, 160}));
        contacts_button->on_click = [this] { show_contacts_view(desktop, instance); };
        instance.content =
            instance.main_root->append(make_node(ControlType::Pane, "", {60, 0, 1000, 800}));
        instance.main_window = desktop.add_window(instance.pid, instance.main_root);
        desktop.bring_to_front(instance.main_window);
        show_contacts_view(desktop, instance);
    }

    // --- reading the tree through the automation service ---
    std::vector<ElementRef> children(const ElementRef& e) {
        std::vector<ElementRef> result;
        for (auto c = automation.first_child(e); c; c = automation.next_sibling(c))
            result.push_back(c);
        return result;
    }
    ElementRef find(ControlType type, const std::string& name) {
        std::function<ElementRef(const ElementRef&)> walk = [&](const ElementRef& e) -> ElementRef {
            for (auto c = automation.first_child(e); c; c = automation.next_sibling(c)) {
                const auto info = automation.info(c);
                if (info.control_type == type && info.name == name) return c;
                if (auto found = walk(c)) return found;
            }
            return nullptr;
        };
        return walk(automation.root());
    }
    std::string name(const ElementRef& e) { return automation.info(e).name; }
    ElementRef list() { return find(ControlType::List, "联系人"); }
    std::string focused_name() { return name(automation.focused()); }
    std::string next_name(ControlType type, const std::string& label) {
        auto e = find(type, label);
        if (!e) return "<no " + label + ">";
        auto next = automation.next_sibling(e);
        return next ? name(next) : "<no value>";
    }

    // --- input through the pointer and the keyboard ---
    void click(const ElementRef& e) {
        ASSERT_TRUE(e);
        const auto rect = automation.info(e).rect;
        desktop.move_pointer(rect.center_x(), rect.center_y());
        desktop.click();
    }
    void click_contact(const std::string& contact_name) {
        click(find(ControlType::ListItem, contact_name));
    }
    void paste(const std::string& text) {
        desktop.clipboard_text = text;
        desktop.press(Key::CtrlV);
    }
};

}  // namespace

TEST_F(ContactsFixture, ThirdChildIsNewFriendsExactlyAtTheTop) {
    show(many_contacts(40));
    auto rows = children(list());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(name(rows[2]), "新的朋友");

    click(rows[1]);  // leaves the pointer on the list
    desktop.wheel(-1);
    EXPECT_NE(name(children(list())[2]), "新的朋友");
    desktop.wheel(-5);
    desktop.wheel(50);
    EXPECT_EQ(contacts::first_visible_row(desktop, instance), 0);
    EXPECT_EQ(name(children(list())[2]), "新的朋友");
}

TEST_F(ContactsFixture, ListRealisesOnlyRowsInAndJustBelowView) {
    show(many_contacts(100));
    auto rows = children(list());
    const long list_height = 800 - contacts::kListTopMargin;
    const size_t visible = static_cast<size_t>(list_height / contacts::kRowHeight);
    ASSERT_EQ(rows.size(), visible + contacts::kRowsRealisedBelow);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(automation.info(rows[i]).offscreen, i >= visible) << i;

    // Scrolled to the bottom, nothing is realised past the last contact.
    click(rows[0]);
    desktop.wheel(-1000);
    rows = children(list());
    EXPECT_EQ(rows.size(), visible);
    EXPECT_EQ(name(rows.back()), "a99");
}

TEST_F(ContactsFixture, FirstContactUnderAFollowsTheEntryHoldingTheHeader) {
    show({contact("bob", "B"), contact("amy", "A"), contact("zed", "#"), contact("al", "A"),
          contact("Carl", "")});
    auto header = find(ControlType::Text, "A");
    ASSERT_TRUE(header);
    auto entry = automation.parent(automation.parent(header));
    EXPECT_EQ(automation.info(entry).control_type, ControlType::ListItem);
    EXPECT_EQ(automation.parent(entry), list());

    // Under each letter in the order given, letters A to Z, then the rest.
    std::vector<std::string> after;
    for (auto e = automation.next_sibling(entry); e; e = automation.next_sibling(e)) {
        auto first = automation.first_child(e);
        after.push_back(first ? "[" + name(automation.first_child(first)) + "]" : name(e));
    }
    EXPECT_EQ(after,
              (std::vector<std::string>{"amy", "al", "[B]", "bob", "[C]", "Carl", "[#]", "zed"}));
}

TEST_F(ContactsFixture, ProfilePaneShowsTheRowsTheContactHas) {
    show({contact("Remarked", "A", "wx_r", "nick r", "Remarked", "同事,朋友"),
          contact("plain", "A", "wx_p", "plain"), contact("noid", "A", "", "noid")});

    click_contact("Remarked");
    EXPECT_EQ(focused_name(), "Remarked");
    EXPECT_EQ(next_name(ControlType::Text, "Remarked"), "更多");
    EXPECT_EQ(next_name(ControlType::Text, "昵称："), "nick r");
    EXPECT_EQ(next_name(ControlType::Text, "微信号："), "wx_r");
    EXPECT_EQ(next_name(ControlType::Text, "标签"), "同事,朋友");
    auto remark_value = automation.next_sibling(find(ControlType::Text, "备注"));
    EXPECT_EQ(name(automation.first_child(automation.first_child(remark_value))), "Remarked");

    click_contact("plain");
    EXPECT_EQ(focused_name(), "plain");
    EXPECT_FALSE(find(ControlType::Text, "昵称："));
    EXPECT_FALSE(find(ControlType::Text, "标签"));
    EXPECT_EQ(next_name(ControlType::Text, "微信号："), "wx_p");
    EXPECT_EQ(name(automation.previous_sibling(find(ControlType::Button, "更多"))), "plain");

    click_contact("noid");
    EXPECT_FALSE(find(ControlType::Text, "微信号："));
    EXPECT_TRUE(find(ControlType::Button, "发消息"));
}

TEST_F(ContactsFixture, DownMovesTheSelectionScrollingAndStopsOnTheLast) {
    show(many_contacts(30));
    click_contact("a0");
    for (int i = 1; i < 30; ++i) {
        desktop.press(Key::Down);
        ASSERT_EQ(focused_name(), "a" + std::to_string(i));
        EXPECT_FALSE(automation.info(automation.focused()).offscreen) << i;
        EXPECT_EQ(next_name(ControlType::Text, "微信号："), "id" + std::to_string(i));
    }
    desktop.press(Key::Down);
    desktop.press(Key::Down);
    EXPECT_EQ(focused_name(), "a29");
    EXPECT_EQ(next_name(ControlType::Text, "微信号："), "id29");
}

TEST_F(ContactsFixture, DownSkipsLetterHeaders) {
    show({contact("amy", "A"), contact("bob", "B")});
    click_contact("amy");
    desktop.press(Key::Down);
    EXPECT_EQ(focused_name(), "bob");
}

TEST_F(ContactsFixture, FocusOnARowScrolledAwayStaysWithTheList) {
    show(many_contacts(60));
    click_contact("a0");
    desktop.wheel(-10);  // the selected row leaves the list
    desktop.press(Key::Down);
    EXPECT_EQ(focused_name(), "a1");
    EXPECT_FALSE(automation.info(automation.focused()).offscreen);
}

TEST_F(ContactsFixture, ChatSendsWhatTheBoxHoldsToTheContact) {
    show({contact("amy", "A", "wx_a")});
    click_contact("amy");
    click(find(ControlType::Button, "发消息"));
    EXPECT_EQ(automation.info(automation.focused()).control_type, ControlType::Edit);
    EXPECT_FALSE(list());  // the chat has taken the content area

    paste("first ");
    paste("第二");
    click(find(ControlType::Button, "发送(S)"));
    paste(" 你好");
    click(find(ControlType::Button, "发送(S)"));
    EXPECT_EQ(
        desktop.instance_report(instance.pid)["messages"],
        nlohmann::json::parse(R"([{"to":"amy","text":"first 第二"},{"to":"amy","text":" 你好"}])"));
    EXPECT_TRUE(find(ControlType::ListItem, " 你好"));  // shown in the chat history
    EXPECT_EQ(contacts::chat_input(desktop, instance), "");
}

TEST_F(ContactsFixture, SelectAllDeleteAndPasteEditTheDraft) {
    show({contact("amy", "A", "wx_a")});
    click_contact("amy");
    click(find(ControlType::Button, "发消息"));
    paste("draft");
    click(contacts_button);
    click_contact("amy");
    click(find(ControlType::Button, "发消息"));
    EXPECT_EQ(contacts::chat_input(desktop, instance), "draft");  // WeChat keeps a chat's draft

    desktop.press(Key::Delete);  // the caret is at the end: nothing to delete
    EXPECT_EQ(contacts::chat_input(desktop, instance), "draft");
    desktop.press(Key::CtrlA);
    paste("new");  // replaces the selection
    EXPECT_EQ(contacts::chat_input(desktop, instance), "new");
    desktop.press(Key::CtrlA);
    desktop.press(Key::Delete);
    EXPECT_EQ(contacts::chat_input(desktop, instance), "");

    click(find(ControlType::Button, "发送(S)"));  // an empty box sends nothing
    paste("  ");
    click(find(ControlType::Button, "发送(S)"));
    EXPECT_TRUE(desktop.instance_report(instance.pid)["messages"].empty());
}

TEST_F(ContactsFixture, ContactsViewComesBackAsItWas) {
    show(many_contacts(60));
    click_contact("a0");
    for (int i = 0; i < 20; ++i) desktop.press(Key::Down);
    const int first = contacts::first_visible_row(desktop, instance);
    ASSERT_GT(first, 0);
    auto current = automation.focused();
    ASSERT_EQ(name(current), "a20");

    click(find(ControlType::Button, "发消息"));
    EXPECT_THROW(automation.info(current), ElementGone);
    click(contacts_button);
    EXPECT_EQ(contacts::first_visible_row(desktop, instance), first);
    EXPECT_EQ(contacts::selected_name(desktop, instance), "a20");
    EXPECT_EQ(next_name(ControlType::Text, "微信号："), "id20");

    // The keyboard focus went with the chat; clicking the held entry brings it back.
    desktop.press(Key::Down);
    EXPECT_EQ(contacts::selected_name(desktop, instance), "a20");
    click(current);
    desktop.press(Key::Down);
    EXPECT_EQ(focused_name(), "a21");
}

TEST_F(ContactsFixture, FaultsOnDemandTakeOneElementAway) {
    struct Case {
        const char* fault;
        std::function<bool(ContactsFixture&)> element_there;  // after opening the chat
    };
    const Case cases[] = {
        {"send_button_missing",
         [](ContactsFixture& f) { return f.find(ControlType::Button, "发送(S)") != nullptr; }},
        {"message_button_missing",
         [](ContactsFixture& f) {
             f.click(f.contacts_button);
             return f.find(ControlType::Button, "发消息") != nullptr;
         }},
        {"remark_unreachable",
         [](ContactsFixture& f) {
             f.click(f.contacts_button);
             auto value = f.automation.next_sibling(f.find(ControlType::Text, "备注"));
             return value && f.automation.first_child(value) != nullptr;
         }},
    };
    for (const Case& c : cases) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(std::string(c.fault) + (on ? " on" : " off"));
            if (instance.pid) desktop.remove_process(instance.pid);
            instance = WeChatInstance{};
            show({contact("Amy R", "A", "wx_a", "amy", "Amy R")}, {{c.fault, on}});
            click_contact("Amy R");
            if (auto message = find(ControlType::Button, "发消息")) click(message);
            EXPECT_EQ(c.element_there(*this), !on);
        }
    }
}

// A label row with an empty value element, or without one: the rules for an empty id and
// a missing value element have something to work on.
TEST_F(ContactsFixture, ProfileRowsShowAnEmptyValueOrNone) {
    auto empty_id = contact("empty", "A", "wx_e", "empty", "", "客户");
    empty_id.wechat_id_row = RowShape::EmptyValue;
    empty_id.tags_row = RowShape::NoValue;
    auto no_id = contact("none", "A", "", "none");
    no_id.wechat_id_row = RowShape::NoValue;
    no_id.tags_row = RowShape::EmptyValue;
    show({empty_id, no_id});

    click_contact("empty");
    EXPECT_EQ(next_name(ControlType::Text, "微信号："), "");
    EXPECT_EQ(next_name(ControlType::Text, "标签"), "<no value>");
    click_contact("none");
    EXPECT_EQ(next_name(ControlType::Text, "微信号："), "<no value>");
    EXPECT_EQ(next_name(ControlType::Text, "标签"), "");
}

TEST_F(ContactsFixture, WithoutTheProfilePaneNoRowShows) {
    show({contact("Amy", "A", "wx_a", "amy")}, {{"profile_missing", true}});
    click_contact("Amy");
    EXPECT_EQ(focused_name(), "Amy");
    EXPECT_FALSE(find(ControlType::Text, "微信号："));
    EXPECT_FALSE(find(ControlType::Button, "发消息"));
}

// recreate_elements: coming back to the contacts view makes the list and its rows anew,
// so an entry held across the chat has gone; the selection stays where it was.
TEST_F(ContactsFixture, RecreatedListsLeaveHeldEntriesGone) {
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "recreated" : "kept");
        if (instance.pid) desktop.remove_process(instance.pid);
        instance = WeChatInstance{};
        instance.setup.recreate_elements = recreate;
        show(many_contacts(5));
        click_contact("a1");
        auto held = automation.focused();
        auto held_list = list();
        click(find(ControlType::Button, "发消息"));
        click(contacts_button);
        EXPECT_EQ(contacts::selected_name(desktop, instance), "a1");
        if (recreate) {
            EXPECT_THROW(automation.info(held), ElementGone);
            EXPECT_THROW(automation.info(held_list), ElementGone);
            EXPECT_EQ(name(find(ControlType::ListItem, "a1")), "a1");  // found anew by its name
        } else {
            EXPECT_EQ(name(held), "a1");
        }
    }
}

// Two clicks at one spot within the double-click time: the second is a double-click,
// which opens the chat with the contact (the worst plausible reaction). Apart by more
// than that time, or at another spot, they are two clicks.
TEST_F(ContactsFixture, ADoubleClickOnAContactOpensItsChat) {
    struct Case {
        double gap;
        long moved;
        bool chat;
    };
    for (const Case& c : {Case{0.0, 0, true}, Case{0.4, 0, true}, Case{0.6, 0, false}, Case{0.0, 10, false}}) {
        SCOPED_TRACE("gap " + std::to_string(c.gap) + ", moved " + std::to_string(c.moved));
        if (instance.pid) desktop.remove_process(instance.pid);
        instance = WeChatInstance{};
        show(many_contacts(3));
        clock.sleep_for(1);  // apart from the clicks before
        const auto rect = automation.info(find(ControlType::ListItem, "a1")).rect;
        desktop.move_pointer(rect.center_x(), rect.center_y());
        desktop.click();
        clock.sleep_for(c.gap);
        desktop.move_pointer(rect.center_x(), rect.center_y() + c.moved);
        desktop.click();
        EXPECT_EQ(contacts::selected_name(desktop, instance), "a1");
        EXPECT_EQ(find(ControlType::Button, "发送(S)") != nullptr, c.chat);
    }
}
