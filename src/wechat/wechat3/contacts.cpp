// WeChat 3.x's contacts view: a List "联系人" whose entries are the contacts under letter
// headers, the selected contact's profile beside it (labels whose next sibling holds the
// value), and the chat the profile's "发消息" opens. Lookups go below the main window of
// the instance being worked on, never into another instance's; keys go to the focused
// element and the wheel scrolls under the pointer.
#include <stdexcept>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/services.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/wechat3/controls.h"
#include "wechat/wechat3/steps.h"

namespace wechat::wechat3 {

namespace {

using uia::Control;
using uia::Key;

// WeChat needs a moment to realise the rows a scroll brings into view; the pause also
// lets time pass in a search that goes on until the user stops it.
constexpr double kScrollSettle = 0.1;

void scroll_down(int notches) {
    uia::wheel_down(notches);
    platform::clock().sleep_for(kScrollSettle);
}

// On screen: a rectangle with an area, and not scrolled out of view.
bool on_screen(const Control& control) {
    const auto info = control.info();
    return !info.offscreen && info.rect.right > info.rect.left && info.rect.bottom > info.rect.top;
}

// The element after a label, which holds the label's value.
Control value_of(const Control& label) {
    auto value = label.next_sibling();
    if (!value) throw std::runtime_error(label.description() + " has no value element after it");
    return *value;
}

// The selected contact: the entry of the contact list that has the keyboard focus. When
// the focus is anywhere else (the instance's window has closed, or something else took
// the focus), there is no contact to read, and the step fails instead of passing over
// whatever has the focus again and again without end.
struct Selected {
    Control entry;
    Control list;  // the contact list that holds it
};
Selected selected_contact() {
    const Control current = uia::focused();
    const auto list = current.parent();
    const auto info = list ? list->info() : platform::ElementInfo{};
    const auto& contact_list = table::contact_list();
    if (!list || info.control_type != contact_list.type || info.name != contact_list.name)
        throw std::runtime_error("no entry of the contact list has the keyboard focus");
    return {current, *list};
}

// Which of the list's entries of this name lies at this place: 0 for the first. Two
// contacts may show the same name, and only their order tells them apart.
size_t position_among_namesakes(const std::vector<Control>& entries, const platform::ElementInfo& held) {
    size_t position = 0;
    for (const auto& entry : entries) {
        const auto info = entry.cached_info();
        if (info.name != held.name) continue;
        if (info.rect == held.rect) return position;
        ++position;
    }
    return 0;
}

bool first_time(bool& said) { return !std::exchange(said, true); }

// A header's text is one character, a letter or "#"; the titles of the list's fixed
// sections ("新的朋友", "公众号") are words.
bool is_letter_header_text(const std::string& text) {
    if (text.empty()) return false;
    size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters == 1;
}

// The Text of the first letter header among the list's entries: an entry without a Name
// holding a Pane that holds the Text.
std::optional<Control> first_letter_header_among(const std::vector<Control>& entries) {
    for (const auto& entry : entries) {
        if (!entry.cached_info().name.empty()) continue;  // a contact or a fixed entry
        const auto holders = entry.children();
        if (holders.empty() || holders.front().cached_info().control_type != platform::ControlType::Pane) continue;
        const auto texts = holders.front().children();
        if (texts.empty()) continue;
        const auto info = texts.front().cached_info();
        if (info.control_type == platform::ControlType::Text && is_letter_header_text(info.name)) return texts.front();
    }
    return std::nullopt;
}

std::vector<std::string> names_of(const std::vector<Control>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.cached_info().name);
    return names;
}

class Contacts final : public steps::ContactSteps {
public:
    void open_view() override { in_instance(table::contacts_button()).click(); }

    void go_to_top() override {
        for (;;) {
            is_exit();
            const auto entries = in_instance(table::contact_list()).children();
            if (entries.size() < 3)
                throw std::runtime_error("the contact list shows fewer than three entries");
            entries[1].click();  // also leaves the pointer on the list for the wheel
            if (entries[2].name() == table::new_friends_entry().name) return;
            uia::wheel_up(50);
            platform::clock().sleep_for(kScrollSettle);
        }
    }

    void select_first() override {
        bool said_no_a = false;
        std::vector<std::string> shown_before;
        for (;;) {
            is_exit();
            // One search without a wait, in this instance's window only.
            std::optional<Control> header = in_instance(table::first_letter_header());
            if (!header->exists()) {
                const auto shown = in_instance(table::contact_list()).children();
                // Headers come in order, A first: another letter's in view means the list
                // has no contact under A, and the contacts begin at that header.
                header = first_letter_header_among(shown);
                if (!header) {
                    const auto names = names_of(shown);
                    if (names == shown_before)  // the scroll moved nothing: the list's end
                        throw std::runtime_error("the contact list shows no letter header: no contact to begin at");
                    shown_before = names;
                    app::log_line("没有找开A, 向下滚动");
                    scroll_down(5);
                    continue;
                }
                if (first_time(said_no_a)) app::log_line("通讯录里没有 A 开头的好友, 从第一个好友开始: " + header->name());
            }
            if (!on_screen(*header)) {
                app::log_line("控件 A 不可见, 向下滚动");
                scroll_down(5);
                continue;
            }
            app::log_line("控件 A 可见");
            // The header's Text sits in a Pane inside the list entry; the entry after it
            // is the first contact under A. While WeChat rebuilds the list either may be
            // missing for a moment: look again shortly.
            auto holder = header->parent();
            auto entry = holder ? holder->parent() : std::nullopt;
            auto first = entry ? entry->next_sibling() : std::nullopt;
            if (!first) {
                platform::clock().sleep_for(kScrollSettle);
                continue;
            }
            if (on_screen(*first)) {
                first->click();
                uia::pointer_click();
                app::log_line("点击第一个好友");
                return;
            }
            app::log_line("第一个好友 不可见, 向下滚动");
            scroll_down(5);
        }
    }

    void next_contact() override { uia::press(Key::Down); }

    void hold_selected() override {
        held_.reset();
        held_id_.clear();
        const auto [current, list] = selected_contact();
        const auto shown = current.cached_info();
        position_ = position_among_namesakes(list.children(), shown);
        held_name_ = shown.name;
        held_ = current;
        current.click();
    }

    std::string held_name() const override { return held_name_; }

    std::string held_id() const override { return held_id_; }

    std::optional<std::string> wechat_id() override {
        const Control label = in_instance(table::wechat_id_label());
        if (!label.exists(0.1)) return std::nullopt;
        std::string id = value_of(label).name();
        if (id.empty()) return std::nullopt;
        held_id_ = id;
        return id;
    }

    std::optional<std::string> tags() override {
        const Control label = in_instance(table::tags_label());
        if (!label.exists(0.2)) return std::nullopt;
        std::string tags = value_of(label).name();
        if (tags.empty()) return std::nullopt;
        return tags;
    }

    std::string nickname() override {
        try {
            return value_of(in_instance(table::nickname_label())).name();
        } catch (const std::exception&) {
            // Without a remark WeChat shows no nickname row: the name above "更多" is it.
            const Control more = in_instance(table::more_button());
            auto shown_name = more.previous_sibling();
            if (!shown_name) throw std::runtime_error(more.description() + " has no element before it");
            return shown_name->name();
        }
    }

    std::string remark() override {
        return value_of(in_instance(table::remark_label())).child(0).child(0).name();
    }

    bool open_chat() override {
        in_instance(table::send_message_button()).click();
        return true;
    }

    void send_text(const std::string& text) override {
        auto& clock = platform::clock();
        clock.sleep_for(1);
        uia::press(Key::CtrlA);
        is_exit();
        clock.sleep_for(1);
        uia::press(Key::Delete);
        is_exit();
        clock.sleep_for(1);
        uia::set_clipboard(text);
        clock.sleep_for(1);
        uia::press(Key::CtrlV);
        is_exit();
        in_instance(table::chat_send_button()).click();
    }

    steps::Spot message_spot() override {
        Control send = in_instance(table::chat_send_button());
        if (!send.exists(1)) return {false, 0, 0, 1.0, "聊天的 发送 按钮", table::chat_send_button().key};
        const auto rect = send.rect();
        return {true, rect.center_x(), rect.center_y(), 1.0, "聊天的 发送 按钮", table::chat_send_button().key};
    }

    // WeChat may have made its list rows anew while the chat was shown, and a held row
    // then has gone: the entry at the held one's place among those of its name in the
    // list is the same contact.
    void back_to_held() override {
        in_instance(table::contacts_button()).click();
        if (!held_) throw std::logic_error("back_to_held without a held contact");
        if (held_->exists()) {
            held_->click();
            return;
        }
        const auto entries = in_instance(table::contact_list()).children();
        size_t seen = 0;
        for (const auto& entry : entries) {
            if (entry.cached_info().name != held_name_) continue;
            if (seen++ == position_) {
                entry.click();
                return;
            }
        }
        throw std::runtime_error("找不到控件: " + std::string(platform::control_type_name(table::contact_entry().type)) +
                                 " " + held_name_);
    }

private:
    std::optional<Control> held_;
    std::string held_id_;  // the held contact's WeChat id, once read
    std::string held_name_;
    size_t position_ = 0;
};

}  // namespace

std::unique_ptr<steps::ContactSteps> contact_steps() { return std::make_unique<Contacts>(); }

}  // namespace wechat::wechat3
