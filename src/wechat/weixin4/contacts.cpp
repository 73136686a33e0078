// WeChat 4.x's contacts for the broadcast: the contacts manager's list, read once when
// the contacts view opens, and each contact's chat opened through the search box. 4.x
// answers late (results, a chat's input field and pasted text show a moment after the
// input that asked for them), so each wait is polled up to its bound. Lookups go below
// the current instance's main window; keys go to the focused element.
#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "platform/services.h"
#include "store/db_dict.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/weixin4/controls.h"
#include "wechat/weixin4/steps.h"

namespace wechat::weixin4 {

namespace {

using platform::ChildElement;
using platform::ElementRef;
using uia::Key;

constexpr double kPollInterval = 0.1;
constexpr double kResultsFirstLook = 0.3;  // the results take at least this long
constexpr double kResultsWait = 3;
constexpr double kInputFirstLook = 0.3;
constexpr double kInputWait = 2;
constexpr double kPasteWait = 2;
constexpr double kSendWait = 2;
constexpr double kManagerWait = 3;
constexpr double kControlWait = 2;

platform::Automation& automation() { return *platform::services().automation; }
void pause(double seconds) { platform::clock().sleep_for(seconds); }
double now() { return platform::clock().now(); }

const controls::TaskControl& entry(std::string_view key) { return controls::entry(controls::FamilyId::Weixin4, key); }

platform::Condition condition_of(const controls::TaskControl& wanted) {
    platform::Condition condition;
    condition.control_type = wanted.type;
    condition.any_name = !wanted.name;
    condition.name = wanted.name.value_or("");
    condition.class_name = wanted.class_name;
    condition.automation_id = wanted.automation_id;
    return condition;
}

std::optional<ChildElement> walk_for(const ElementRef& scope, const platform::Condition& condition, int depth) {
    if (depth <= 0) return std::nullopt;
    for (auto& child : automation().children_with_info(scope)) {
        if (condition.matches(child.info)) return child;
        if (auto found = walk_for(child.element, condition, depth - 1)) return found;
    }
    return std::nullopt;
}

// The first element below scope that the entry describes, with its properties: one
// request where the server searches itself, a walk to the entry's depth where it cannot.
std::optional<ChildElement> find_once(const ElementRef& scope, const controls::TaskControl& wanted) {
    const auto condition = condition_of(wanted);
    if (automation().has_native_find()) return automation().find_first_with_info(scope, condition);
    return walk_for(scope, condition, controls::search_depth_of(controls::FamilyId::Weixin4, wanted));
}

// Looks for the entry until found or the wait has passed, the first time after first_look.
std::optional<ChildElement> find_within(const ElementRef& scope, const controls::TaskControl& wanted, double wait,
                                        double first_look = 0) {
    pause(first_look);
    for (const double until = now() + wait - first_look;; pause(kPollInterval)) {
        if (auto found = find_once(scope, wanted)) return found;
        if (now() >= until) return std::nullopt;
    }
}

ChildElement require(const ElementRef& scope, const controls::TaskControl& wanted) {
    auto found = find_within(scope, wanted, kControlWait);
    if (!found) throw std::runtime_error("微信 4.x 的控件没有找到: " + wanted.key);
    return *found;
}

void click(const ChildElement& found) { uia::Control::of(found).click(); }

ElementRef main_window() { return instance_window().element(); }

// Polls the element's value until it passes the test or the wait has passed.
bool value_becomes(const ElementRef& element, const std::function<bool(const std::string&)>& test, double wait) {
    for (const double until = now() + wait;;) {
        pause(kPollInterval);
        const auto value = automation().value(element);
        if (!value) throw std::runtime_error("the chat input field has no value to read");
        if (test(*value)) return true;
        if (now() >= until) return false;
    }
}

std::string skipped(const char* why, const std::string& name) { return fmt::format("{}: [{}], 已跳过", why, name); }

// --- reading the contacts ---

std::optional<platform::WindowHandle> manager_window(platform::Pid pid) {
    const auto& title = entry("contacts_manager_window").name;
    for (const auto& window : platform::services().windows->list())
        if (window.owner_pid == pid && window.visible && title && window.title == *title) return window.handle;
    return std::nullopt;
}

// The manager's rows, once its list shows them (it fills a moment after it opens).
std::vector<ChildElement> manager_rows(platform::WindowHandle handle) {
    std::vector<ChildElement> rows;
    for (const double until = now() + kManagerWait;; pause(kPollInterval)) {
        if (const auto window = automation().window_element(handle)) {
            if (const auto list = find_once(window, entry("contacts_manager_list"))) {
                rows = automation().children_with_info(list->element);
                if (!rows.empty()) return rows;
            }
        }
        if (now() >= until) return rows;
    }
}

std::vector<Contact> contacts_from_manager(const ChildElement& button) {
    const platform::Pid pid = instance_pid();
    click(button);
    std::optional<platform::WindowHandle> handle;
    for (const double until = now() + kManagerWait;; pause(kPollInterval))
        if ((handle = manager_window(pid)) || now() >= until) break;
    if (!handle) throw std::runtime_error("the contacts manager window did not open");
    std::vector<Contact> contacts;
    for (const auto& row : manager_rows(*handle))
        if (row.info.control_type == platform::ControlType::ListItem) contacts.push_back(parse_manager_row(row.info.name));
    // Escape closes it; the main window goes back to the front for the search.
    uia::press(Key::Escape);
    pause(0.5);
    const auto mains = main_windows_of(pid, controls::weixin4);
    if (mains.empty() || !platform::services().windows->set_foreground(mains.front()))
        throw std::runtime_error("the main window cannot be brought back to the front");
    return contacts;
}

// Without the manager: the names the contacts view's list shows, no remark, no tags.
std::vector<Contact> contacts_from_view(const ChildElement& list) {
    std::vector<Contact> contacts;
    for (const auto& item : automation().children_with_info(list.element))
        if (item.info.control_type == platform::ControlType::ListItem && !item.info.name.empty())
            contacts.push_back({item.info.name, {}, {}});
    return contacts;
}

// --- one contact's chat ---

// Searches the contact by its shown name; the one contact result that carries exactly
// that name (group results and others passed over), or nothing after the contact's line.
std::optional<ChildElement> search_result(const ElementRef& window, const std::string& name) {
    click(require(window, entry("search_edit")));
    uia::press(Key::CtrlA);
    uia::set_clipboard(name);
    pause(0.3);  // WeChat reads a clipboard just set only after a moment
    uia::press(Key::CtrlV);

    std::vector<ChildElement> results;
    pause(kResultsFirstLook);
    for (const double until = now() + kResultsWait - kResultsFirstLook;; pause(kPollInterval)) {
        if (const auto popup = find_once(window, entry("search_results"))) {
            for (auto& item : automation().children_with_info(popup->element))
                if (item.info.automation_id.starts_with(search_result_id_prefix))
                    results.push_back(std::move(item));
            if (!results.empty()) break;
        }
        if (now() >= until) break;
    }
    std::vector<ChildElement> exact;
    for (auto& result : results)
        if (result.info.class_name.find(group_result_class) == std::string::npos &&
            result.info.name == name)
            exact.push_back(result);
    if (exact.size() == 1) return exact.front();
    app::p(skipped(exact.empty() ? "搜索不到好友" : "有多个同名好友, 无法确定是哪一个", name), "w");
    uia::press(Key::Escape);  // leaves the search box empty and its popup closed
    return std::nullopt;
}

// The chat's input field once it names the chat; its field shows a moment after the
// result was chosen, and until then another chat's may be there.
std::optional<ChildElement> chat_input(const ElementRef& window, const std::string& name) {
    std::optional<ChildElement> input;
    pause(kInputFirstLook);
    for (const double until = now() + kInputWait - kInputFirstLook;; pause(kPollInterval)) {
        input = find_once(window, entry("chat_input_field"));
        if (input && input_names_chat(input->info.name, name)) return input;
        if (now() >= until) break;
    }
    app::p(skipped(input ? "打开的聊天不是这个好友" : "没有找到聊天输入框", name), "w");
    return std::nullopt;
}

Key send_key() {
    const auto snapshot = app::snapshot();
    const std::string* chosen = snapshot->find(send_key_setting);
    return chosen && *chosen == "ctrl+enter" ? Key::CtrlEnter : Key::Enter;
}

class Contacts final : public steps::ContactSteps {
public:
    void open_view() override {
        contacts_.clear();
        selected_ = 0;
        const auto window = main_window();
        click(require(window, entry("contacts_tab")));
        if (const auto button = find_within(window, entry("contacts_manager_button"), kControlWait))
            contacts_ = contacts_from_manager(*button);
        else
            contacts_ = contacts_from_view(require(window, entry("contact_list")));
        pid_ = instance_pid();
    }
    // The list is read whole: its top is its first contact.
    void go_to_top() override { selected_ = 0; }
    void select_first() override { selected_ = 0; }
    void next_contact() override {
        if (selected_ + 1 < contacts_.size()) ++selected_;  // the last one stays selected
    }
    void hold_selected() override {
        held_ = selected_;
        input_.reset();
    }
    std::string held_name() const override { return held_contact().shown_name(); }
    // Its place in the list is no lasting mark of a contact: contacts of one name are
    // passed over in 4.x (open_chat), so the name alone tells them in the record.
    std::string held_id() const override { return {}; }
    // 4.x shows no WeChat id: the contact's place in this instance's list serves, so that
    // the end of the list shows as for 3.x, as the same one read twice.
    std::optional<std::string> wechat_id() override { return fmt::format("4.x:{}:{}", pid_, held_); }
    std::optional<std::string> tags() override {
        const auto* contact = held();
        if (!contact || contact->tags.empty()) return std::nullopt;
        return contact->tags;
    }
    std::string nickname() override { return held_contact().nickname; }
    std::string remark() override { return held_contact().remark; }

    // An empty list has no chat to open: the second read of its place ends the list.
    bool open_chat() override {
        if (!held()) return false;
        const auto& name = held_contact().shown_name();
        const auto window = main_window();
        const auto result = search_result(window, name);
        if (!result) return false;
        click(*result);
        input_ = chat_input(window, name);
        return input_.has_value();
    }

    // Types the text into the field open_chat found and sends it; the field must show
    // the whole text before the send key, and be empty again after it.
    void send_text(const std::string& text) override {
        if (!input_) throw std::logic_error("send_text before open_chat found the chat");
        const auto& name = held_contact().shown_name();
        click(*input_);  // 4.x does not focus the field of a chat that was open already
        pause(1);
        uia::press(Key::CtrlA);
        is_exit();
        pause(1);
        uia::press(Key::Delete);
        is_exit();
        pause(1);
        uia::set_clipboard(text);
        pause(1);
        uia::press(Key::CtrlV);
        is_exit();
        const auto& field = input_->element;
        if (value_becomes(field, [&](const std::string& value) { return value == text; }, kPasteWait)) {
            uia::press(send_key());
            if (value_becomes(field, [](const std::string& value) { return value.empty(); }, kSendWait)) return;
        }
        const std::string line = fmt::format("消息没有发出: [{}]", name);
        app::p(line, "e");
        throw std::runtime_error(line);
    }
    steps::Spot message_spot() override {
        if (!input_) throw std::logic_error("message_spot before open_chat found the chat");
        const auto& rect = input_->info.rect;
        return {true, rect.center_x(), rect.center_y(), 1.0, "聊天输入框", "chat_input_field"};
    }
    // The list was read once: nothing to go back to.
    void back_to_held() override {}

private:
    const Contact* held() const { return held_ < contacts_.size() ? &contacts_[held_] : nullptr; }
    const Contact& held_contact() const {
        if (const auto* contact = held()) return *contact;
        throw std::runtime_error("the contacts manager lists no contact");
    }

    std::vector<Contact> contacts_;
    size_t selected_ = 0;
    size_t held_ = 0;
    platform::Pid pid_ = 0;
    std::optional<ChildElement> input_;
};

}  // namespace

std::unique_ptr<steps::ContactSteps> contact_steps() { return std::make_unique<Contacts>(); }

void add_settings() { store::db_dict::add_missing(send_key_setting, "enter"); }

Contact parse_manager_row(const std::string& name) {
    const char separator = manager_row_separator;
    const auto last = name.rfind(separator);
    if (last == std::string::npos || last == 0) return {name, {}, {}};
    const auto middle = name.rfind(separator, last - 1);
    if (middle == std::string::npos) return {name.substr(0, last), {}, name.substr(last + 1)};
    return {name.substr(0, middle), name.substr(middle + 1, last - middle - 1), name.substr(last + 1)};
}

bool input_names_chat(const std::string& input_name, const std::string& chat_name) {
    if (chat_name.empty()) return false;
    return input_name == chat_name ||
           input_name.starts_with(chat_name + chat_input_tooltip_separator);
}

}  // namespace wechat::weixin4
