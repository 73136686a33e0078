// WeChat 4.x's contacts for the broadcast: the contacts manager's list, read whole by
// scrolling when the contacts view opens, and each contact's chat opened through the
// search box. 4.x answers late (results, a chat's input field and pasted text show a
// moment after the input that asked for them), so each wait is polled up to its bound.
// Its lists are virtualised: only the rows on screen are in the tree, and only the real
// wheel and keys scroll them. Lookups go below the current instance's main window, by
// the table's alternatives for its version and UI language (told once per task entry);
// keys go to the focused element.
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
#include "wechat/family.h"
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
constexpr double kListSettle = 0.3;  // a list lays its rows out again after a scroll
constexpr int kRowsPerNotch = 3;     // Windows' default wheel scroll lines
constexpr int kMostTurns = 5000;     // a bound far above any contact list

platform::Automation& automation() { return *platform::services().automation; }
void pause(double seconds) { platform::clock().sleep_for(seconds); }
double now() { return platform::clock().now(); }

const controls::TaskControl& entry(std::string_view key) { return controls::entry(controls::FamilyId::Weixin4, key); }

platform::Condition condition_of(const controls::Alternative& wanted) {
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

std::optional<ChildElement> find_way(const ElementRef& scope, const controls::Alternative& way) {
    const auto condition = condition_of(way);
    if (automation().has_native_find()) return automation().find_first_with_info(scope, condition);
    return walk_for(scope, condition, controls::search_depth_of(controls::FamilyId::Weixin4, way));
}

// The first element below scope that the entry describes, with its properties, by the
// first of its alternatives for this WeChat that finds one (chat_name fills in a Name
// that is the open chat's): one request each where the server searches itself, a walk
// to the alternative's depth where it cannot.
std::optional<ChildElement> find_once(const ElementRef& scope, const controls::TaskControl& wanted,
                                      const std::string& chat_name = {}) {
    for (const auto& [place, way] : controls::alternatives_for(wanted, controls::current_variant())) {
        if (way.name && *way.name == controls::chat_name_placeholder && chat_name.empty()) continue;
        if (auto found = find_way(scope, controls::for_chat(way, chat_name))) return found;
    }
    return std::nullopt;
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

// --- reading a virtualised list ---

// A list as read by scrolling: its rows in list order, and whether its end was reached.
struct ListRead {
    std::vector<platform::ElementInfo> rows;
    bool reached_end = true;
};

bool wholly_inside(const platform::Rect& row, const platform::Rect& list) {
    return row.top >= list.top && row.bottom <= list.bottom && row.left >= list.left && row.right <= list.right;
}

// The rows wholly on screen, in order: a row cut by the list's edge is read once it is
// wholly in view.
std::vector<platform::ElementInfo> rows_on_screen(const ChildElement& list) {
    std::vector<platform::ElementInfo> rows;
    for (auto& child : automation().children_with_info(list.element))
        if (child.info.control_type == platform::ControlType::ListItem && !child.info.offscreen &&
            wholly_inside(child.info.rect, list.info.rect))
            rows.push_back(std::move(child.info));
    return rows;
}

// How many rows of the screen before are on this one, at the top: a row of the screen
// before is on this one where its RuntimeId is; without RuntimeIds (a backend that does
// not read them), the longest run of Names that ends the screen before and begins this
// one (a screen that did not move is seen whole: nothing new).
size_t rows_seen_before(const std::vector<platform::ElementInfo>& before, const std::vector<platform::ElementInfo>& now_on) {
    const bool ids = std::all_of(now_on.begin(), now_on.end(), [](const auto& row) { return !row.runtime_id.empty(); });
    if (ids) {
        size_t seen = 0;
        for (const auto& row : now_on) {
            const bool known = std::any_of(before.begin(), before.end(),
                                           [&](const auto& old) { return old.runtime_id == row.runtime_id; });
            if (!known) break;
            ++seen;
        }
        return seen;
    }
    for (size_t overlap = std::min(before.size(), now_on.size()); overlap > 0; --overlap) {
        bool same = true;
        for (size_t i = 0; i < overlap && same; ++i)
            same = before[before.size() - overlap + i].name == now_on[i].name;
        if (same) return overlap;
    }
    return 0;
}

// Reads a virtualised list whole: gives it the focus, goes to its top, reads the rows
// wholly on screen, turns the wheel over it and reads again, until a turn shows no new
// row. Each turn moves less than a screen, so that a row of the screen before stays in
// view and says where the new rows begin; a screen too small for that (a notch moves
// three rows) turns a page at a time, PageDown, which skips none. A list that shows
// nothing new and yet is not at its end (End shows rows the turns did not reach)
// stopped growing: not reached_end.
ListRead read_list(const ChildElement& list) {
    click(list);
    uia::press(Key::Home);
    pause(kListSettle);
    ListRead read;
    auto screen = rows_on_screen(list);
    read.rows = screen;
    const int notches = (static_cast<int>(screen.size()) - 1) / kRowsPerNotch;
    for (int turn = 0; turn < kMostTurns && !screen.empty(); ++turn) {
        if (notches > 0) {
            // The wheel scrolls what lies under the pointer.
            platform::services().input->move_pointer(list.info.rect.center_x(), list.info.rect.center_y());
            uia::wheel_down(notches);
        } else {
            uia::press(Key::PageDown);
        }
        pause(kListSettle);
        auto next = rows_on_screen(list);
        const size_t seen = rows_seen_before(screen, next);
        if (seen == next.size()) {
            // Nothing new: the end, unless End shows rows the wheel did not bring.
            uia::press(Key::End);
            pause(kListSettle);
            const auto at_end = rows_on_screen(list);
            read.reached_end = rows_seen_before(screen, at_end) == at_end.size();
            return read;
        }
        read.rows.insert(read.rows.end(), next.begin() + static_cast<std::ptrdiff_t>(seen), next.end());
        screen = std::move(next);
    }
    read.reached_end = screen.empty();
    return read;
}

// The count of contacts read, and a list that stopped before its end, each in a line.
void say_how_it_was_read(const ListRead& read, const char* list_name) {
    app::p(fmt::format("从{}读到好友数量: [{}]", list_name, read.rows.size()));
    if (read.reached_end) return;
    const std::string line =
        fmt::format("{}的列表读到 [{}] 个好友后不再增长, 没有到达列表末尾: 这个微信的好友没有读完, 已跳过", list_name,
                    read.rows.size());
    app::p(line, "w");
    throw InstanceLeft(line);
}

// --- the search's results ---

// The results popup's entries (AutomationId search_item_...), read screen by screen
// like a list but without a click on it (a click there chooses a result): until the web
// search's entry, which ends it, or a turn that shows nothing new.
struct PopupRead {
    std::vector<ChildElement> results;
    int turns = 0;  // wheel notches turned to read them
};

PopupRead popup_results(const ChildElement& popup) {
    // Every row on screen, the sections' headers too: a screen of a header alone is no end.
    const auto rows_shown = [&] {
        std::vector<ChildElement> shown;
        for (auto& child : automation().children_with_info(popup.element))
            if (!child.info.offscreen && wholly_inside(child.info.rect, popup.info.rect)) shown.push_back(std::move(child));
        return shown;
    };
    const auto infos = [](const std::vector<ChildElement>& rows) {
        std::vector<platform::ElementInfo> all;
        for (const auto& row : rows) all.push_back(row.info);
        return all;
    };
    const auto ends_it = [](const std::vector<ChildElement>& rows) {
        return std::any_of(rows.begin(), rows.end(),
                           [](const auto& row) { return row.info.automation_id == web_result_id; });
    };
    auto screen = rows_shown();
    std::vector<ChildElement> rows = screen;
    PopupRead read;
    while (read.turns < kMostTurns && !screen.empty() && !ends_it(screen)) {
        platform::services().input->move_pointer(popup.info.rect.center_x(), popup.info.rect.center_y());
        uia::wheel_down(1);
        ++read.turns;
        pause(kListSettle);
        auto next = rows_shown();
        const size_t seen = rows_seen_before(infos(screen), infos(next));
        if (seen == next.size()) break;
        rows.insert(rows.end(), next.begin() + static_cast<std::ptrdiff_t>(seen), next.end());
        screen = std::move(next);
    }
    for (auto& row : rows)
        if (row.info.automation_id.starts_with(search_result_id_prefix)) read.results.push_back(std::move(row));
    return read;
}

// The result as it is on screen now, scrolled back into view (at most notches turns up)
// where reading the others took it out; its AutomationId tells it, as the element that
// left the tree is gone.
std::optional<ChildElement> back_in_view(const ElementRef& window, const ChildElement& result, int notches) {
    for (int notch = 0;; ++notch) {
        const auto popup = find_once(window, entry("search_results"));
        if (!popup) return std::nullopt;
        for (auto& child : automation().children_with_info(popup->element))
            if (child.info.automation_id == result.info.automation_id &&
                wholly_inside(child.info.rect, popup->info.rect))
                return child;
        if (notch >= notches) return std::nullopt;
        platform::services().input->move_pointer(popup->info.rect.center_x(), popup->info.rect.center_y());
        uia::wheel_up(1);
        pause(kListSettle);
    }
}

// --- reading the contacts ---

std::optional<platform::WindowHandle> manager_window(platform::Pid pid) {
    const auto ways = controls::alternatives_for(entry("contacts_manager_window"), controls::current_variant());
    for (const auto& window : platform::services().windows->list()) {
        if (window.owner_pid != pid || !window.visible) continue;
        for (const auto& [place, way] : ways)
            if (way.name && window.title == *way.name) return window.handle;
    }
    return std::nullopt;
}

// The manager's list, once it shows its rows (it fills a moment after it opens).
std::optional<ChildElement> filled_manager_list(platform::WindowHandle handle) {
    for (const double until = now() + kManagerWait;; pause(kPollInterval)) {
        if (const auto window = automation().window_element(handle)) {
            if (auto list = find_once(window, entry("contacts_manager_list"))) {
                if (!automation().children_with_info(list->element).empty()) return list;
            }
        }
        if (now() >= until) return std::nullopt;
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
    if (const auto list = filled_manager_list(*handle)) {
        const auto read = read_list(*list);
        for (const auto& row : read.rows) contacts.push_back(parse_manager_row(row.name));
        say_how_it_was_read(read, "通讯录管理");
    }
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
    const auto read = read_list(list);
    for (const auto& row : read.rows)
        if (!row.name.empty()) contacts.push_back({row.name, {}, {}});
    say_how_it_was_read(read, "通讯录");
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

    PopupRead read;
    pause(kResultsFirstLook);
    for (const double until = now() + kResultsWait - kResultsFirstLook;; pause(kPollInterval)) {
        if (const auto popup = find_once(window, entry("search_results"))) {
            read = popup_results(*popup);
            if (!read.results.empty()) break;
        }
        if (now() >= until) break;
    }
    std::vector<ChildElement> exact;
    for (auto& result : read.results)
        if (result.info.class_name.find(group_result_class) == std::string::npos &&
            result.info.name == name)
            exact.push_back(result);
    if (exact.size() == 1) {
        if (read.turns == 0) return exact.front();
        if (auto shown = back_in_view(window, exact.front(), read.turns + 1)) return shown;
        app::p(skipped("搜索结果滚动后找不到了", name), "w");
        uia::press(Key::Escape);
        return std::nullopt;
    }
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
        input = find_once(window, entry("chat_input_field"), name);
        if (input && input_names_chat(input->info.name, name)) return input;
        if (now() >= until) break;
    }
    app::p(skipped(input ? "打开的聊天不是这个好友" : "没有找到聊天输入框", name), "w");
    return std::nullopt;
}

// --- the instance ---

// A main window that minimised itself (one 4.x build does so when an automation client
// reads it) is restored once in a task entry; a second time the instance is left.
class Restorer {
public:
    void start(platform::Pid pid) {
        pid_ = pid;
        restored_ = false;
    }
    void restore_if_minimised() {
        const auto mains = main_windows_of(pid_, controls::weixin4);
        if (mains.empty()) return;
        const auto details = platform::services().windows->details(mains.front());
        if (!details || !details->minimized) return;
        if (restored_) {
            const std::string line = "微信 4.x 的窗口又一次自己最小化了 (它可能在阻止自动操作), 这个微信已跳过";
            app::p(line, "w");
            throw InstanceLeft(line);
        }
        restored_ = true;
        app::p("微信 4.x 的窗口自己最小化了, 已恢复", "w");
        platform::services().windows->restore(mains.front());
        platform::services().windows->set_foreground(mains.front());
        pause(0.5);
    }

private:
    platform::Pid pid_ = 0;
    bool restored_ = false;
};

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
        pid_ = instance_pid();
        restorer_.start(pid_);
        const auto window = main_window();
        tell_variant();
        restorer_.restore_if_minimised();
        click(require(window, entry("contacts_tab")));
        if (const auto button = find_within(window, entry("contacts_manager_button"), kControlWait))
            contacts_ = contacts_from_manager(*button);
        else
            contacts_ = contacts_from_view(require(window, entry("contact_list")));
        restorer_.restore_if_minimised();
    }
    // The list was read whole by scrolling: its top is its first contact.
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
        restorer_.restore_if_minimised();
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
    // The list was read whole before the first contact: nothing to go back to.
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
    Restorer restorer_;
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
