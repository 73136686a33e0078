#include "wechat/helper.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/g.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/services.h"
#include "platform/text.h"
#include "wechat/controls.h"
#include "wechat/uia.h"

namespace wechat {

namespace {

// Whether a stop watcher is waiting for Shift. Set by the run that starts one, cleared
// by the watcher as soon as its wait ends, so a run that starts while the watcher is
// still bringing the windows back gets a watcher of its own.
std::atomic<bool> watcher_waiting{false};
// Stop watcher threads that have not ended yet: waiting, or handling a press.
std::atomic<int> watchers_running{0};

// Waits for the stop key; a hook that cannot be set or breaks down counts as a press.
void wait_for_stop_key() {
    try {
        platform::services().keyboard_hook->wait_for_shift();
    } catch (const std::exception& failure) {
        app::log_line(failure.what());
    }
}

std::mutex task_mutex;
std::string task_name;  // the entry holding the task slot; empty: none
unsigned long long entries_claimed = 0;
bool task_stoppable = false;

// Marks the stop for the task under way; true when this call made the request (a task
// holds the slot and no stop was asked for it yet).
bool request_task_stop() {
    std::lock_guard lock(task_mutex);
    return !task_name.empty() && task_stoppable && !app::g().stop_requested.exchange(true);
}

void handle_stop_key() {
    const bool was_running = app::g().running.exchange(false);
    const bool stopped_task = request_task_stop();
    if (!was_running && !stopped_task) return;  // no run under way: end without a word
    app::p("手动退出, 任务结束", "e");
    // The task's pauses end only now, so its end follows the line; a pause that ends
    // meets the cleared flag at the stop check after it.
    platform::clock().interrupt();
    try {
        for (int pass = 0; pass < 5; ++pass) {
            window_activate();
            platform::clock().sleep_for(0.5);
        }
    } catch (const std::exception& failure) {
        // The flag and the status line are done; the remaining passes are skipped.
        app::log_line(failure.what());
    }
}

void run_stop_watcher() {
    wait_for_stop_key();
    watcher_waiting = false;
    handle_stop_key();
    --watchers_running;  // the last thing the thread does with the process's services
}

}  // namespace

namespace {
void make_current(platform::Pid pid, const controls::Family& family);
}  // namespace

// --- discovery and focus ---

std::vector<platform::Pid> get_wechat_pid() {
    platform::clock().sleep_for(1.0);
    std::vector<platform::Pid> pids;
    for (const auto& process : platform::services().processes->list())
        if (platform::ascii_lower(process.image_name) == controls::wechat_image) pids.push_back(process.pid);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<platform::WindowHandle> find_wechat_main_windows_by_pid(platform::Pid pid) {
    return main_windows_of(pid, controls::wechat3);
}

std::vector<platform::WindowHandle> main_windows_of(platform::Pid pid, const controls::Family& family) {
    std::vector<platform::WindowHandle> handles;
    for (const auto& window : platform::services().windows->list()) {
        if (window.owner_pid != pid || window.class_name != family.main_window_class) continue;
        if (family.main_window_title && window.title != family.main_window_title) continue;
        handles.push_back(window.handle);
    }
    return handles;
}

bool runs_above_us(platform::Pid wechat_pid) {
    auto& processes = *platform::services().processes;
    const auto theirs = processes.details(wechat_pid).integrity;
    const auto ours = processes.own_integrity();
    return theirs && ours && *theirs > *ours;
}

void open_wechat(platform::Pid wechat_pid) { open_wechat(wechat_pid, controls::wechat3); }

void open_wechat(platform::Pid wechat_pid, const controls::Family& family) {
    forget_instance();
    // Another instance may be another version or language: every alternative holds
    // until its family's steps tell which WeChat this one is.
    controls::set_current_variant({});
    // Windows drops input into a process of higher integrity without a word (neither
    // SendInput's result nor GetLastError tells): a task would click into nothing.
    if (runs_above_us(wechat_pid)) {
        app::p(elevated_wechat_line, "e");
        throw std::runtime_error(elevated_wechat_line);
    }
    const auto handles = main_windows_of(wechat_pid, family);
    if (handles.empty())
        throw std::runtime_error("微信进程 " + std::to_string(wechat_pid) + " 没有主窗口");
    auto& windows = *platform::services().windows;
    windows.restore(handles.front());
    if (!windows.set_foreground(handles.front()))
        throw std::runtime_error("微信进程 " + std::to_string(wechat_pid) + " 的主窗口无法置于前台");
    // 4.x's sign-in window has its main window's class and title: its element tells.
    auto& automation = *platform::services().automation;
    if (family.id == controls::FamilyId::Weixin4 && automation.has_window_elements()) {
        const auto element = automation.window_element(handles.front());
        if (!element || automation.info(element).class_name == controls::weixin4_sign_in_element_class)
            throw std::runtime_error("微信进程 " + std::to_string(wechat_pid) + " 没有登录");
    }
    make_current(wechat_pid, family);
    platform::clock().sleep_for(2.0);
}

// --- the instance being worked on ---

namespace {

// The instance open_wechat brought to the front last, with the automation service its
// kept window belongs to (a replaced service, in tests a new desktop, holds other
// elements).
struct CurrentInstance {
    platform::Pid pid = 0;
    const controls::Family* family = &controls::wechat3;
    platform::Automation* automation = nullptr;
    std::optional<uia::Control> main_window;
    platform::WindowHandle main_handle = 0;
};
std::mutex current_mutex;
CurrentInstance current;

// The family's Moments window (3.x: of the main window's class, titled "朋友圈").
bool is_moments_window(const controls::Family& family, const platform::TopLevelWindow& window) {
    // By any of its alternatives that hold for the instance (its language).
    const auto& moments = controls::entry(family.id, "moments_window");
    for (const auto& [place, way] : controls::alternatives_for(moments, controls::current_variant()))
        if (window.class_name == way.class_name && window.title == way.name) return true;
    return false;
}

// The instance's first top-level window of its family's main class that passes the
// test on it.
template <typename Test>
std::optional<platform::WindowHandle> instance_window_handle(platform::Pid pid, const controls::Family& family,
                                                             const Test& test) {
    for (const auto& window : platform::services().windows->list())
        if (window.owner_pid == pid && window.class_name == family.main_window_class && test(window))
            return window.handle;
    return std::nullopt;
}

bool scoping_possible() {
    return current.pid != 0 && current.automation == platform::services().automation &&
           current.automation->has_window_elements();
}

// The top-level window that holds the keyboard focus: right after open_wechat, and
// while a task works in it, the current instance's window. Used where the backend
// cannot give a window's element from its handle.
uia::Control focused_window() {
    uia::Control top = uia::focused();
    auto parent = top.parent();
    while (parent) {
        auto above = parent->parent();
        if (!above) break;  // parent is the desktop root: top is the window
        top = *parent;
        parent = above;
    }
    return top;
}

void make_current(platform::Pid pid, const controls::Family& family) {
    std::lock_guard lock(current_mutex);
    current = {};
    current.pid = pid;
    current.family = &family;
    current.automation = platform::services().automation;
}

uia::Control desktop_root() { return uia::Control::of(platform::services().automation->root()); }

uia::Control window_by_handle(platform::WindowHandle handle, std::string description) {
    return uia::Control::located(
        [handle] { return platform::services().automation->window_element(handle); },
        std::move(description));
}

}  // namespace

void forget_instance() {
    std::lock_guard lock(current_mutex);
    current = {};
}

uia::Control in_instance(const controls::TaskControl& wanted) {
    const uia::Control window = instance_window();
    return window.find(wanted, instance_family().default_search_depth);
}

const controls::Family& instance_family() {
    std::lock_guard lock(current_mutex);
    return *current.family;
}

platform::Pid instance_pid() {
    std::lock_guard lock(current_mutex);
    return current.pid;
}

namespace {
double scale_of(const platform::WindowDetails& details) { return details.dpi == 0 ? 1.0 : details.dpi / 96.0; }
}  // namespace

double window_scale(platform::WindowHandle window) {
    const auto details = platform::services().windows->details(window);
    return details ? scale_of(*details) : 1.0;
}

void click_offset_in(platform::WindowHandle window, const uia::Control& anchor, const controls::TaskControl& entry) {
    const auto details = platform::services().windows->details(window);
    if (!details) throw std::runtime_error("控件 " + entry.key + " 所在的窗口已关闭");
    uia::click_offset(anchor, entry, scale_of(*details), details->rect);
}

uia::Control instance_window() {
    std::lock_guard lock(current_mutex);
    if (current.pid == 0 || current.automation != platform::services().automation) return desktop_root();
    if (!current.automation->has_window_elements()) return focused_window();
    const auto* family = current.family;
    const auto handle = instance_window_handle(current.pid, *family, [family](const auto& window) {
        if (family->main_window_title && window.title != family->main_window_title) return false;
        return !is_moments_window(*family, window);
    });
    if (!handle) {
        // The main window has closed: a handle that never finds anything.
        return window_by_handle(0, "微信主窗口 (" + std::to_string(current.pid) + ")");
    }
    if (!current.main_window || current.main_handle != *handle) {
        current.main_window = window_by_handle(*handle, "微信主窗口 (" + std::to_string(current.pid) + ")");
        current.main_handle = *handle;
    }
    return *current.main_window;
}

uia::Control instance_moments_window() {
    std::lock_guard lock(current_mutex);
    const auto* family = current.family ? current.family : &controls::wechat3;
    const auto& moments = controls::entry(family->id, "moments_window");
    if (!scoping_possible()) return uia::Control(moments);
    const platform::Pid pid = current.pid;
    // Searched at its first use: the window may still be opening when the handle is made.
    return uia::Control::located(
        [pid, family]() -> platform::ElementRef {
            const auto handle = instance_window_handle(
                pid, *family, [family](const auto& window) { return is_moments_window(*family, window); });
            if (!handle) return nullptr;
            return platform::services().automation->window_element(*handle);
        },
        uia::Control(moments).description());
}

std::optional<platform::WindowHandle> instance_moments_window_handle() {
    std::lock_guard lock(current_mutex);
    if (current.pid == 0 || !current.family) return std::nullopt;
    const auto* family = current.family;
    return instance_window_handle(current.pid, *family,
                                  [family](const auto& window) { return is_moments_window(*family, window); });
}

std::vector<platform::TopLevelWindow> get_windows(const std::string& title) {
    std::vector<platform::TopLevelWindow> result;
    for (auto& window : platform::services().windows->list())
        if (window.visible && window.title == title) result.push_back(std::move(window));
    return result;
}

void window_activate() {
    auto& windows = *platform::services().windows;
    const platform::Pid own = platform::services().processes->own_pid();
    for (const auto& window : windows.list()) {
        if (!window.visible || window.owner_pid != own) continue;
        windows.restore(window.handle);
        if (!windows.set_foreground(window.handle))
            throw std::runtime_error("窗口无法置于前台: " + window.title);
    }
}

// --- run control ---

void start_stop_watcher() {
    // A stop asked while the task prepared its run (the pause after its first line) is
    // not undone by the start of the run.
    app::g().running = !app::g().stop_requested;
    bool expected = false;
    if (!watcher_waiting.compare_exchange_strong(expected, true)) return;  // it serves this run
    ++watchers_running;
    try {
        platform::participant_thread(platform::clock(), run_stop_watcher).detach();
    } catch (...) {
        --watchers_running;
        watcher_waiting = false;
        throw;
    }
}

bool stop_watcher_waiting() { return watcher_waiting; }

bool stop_watcher_running() { return watchers_running > 0; }

void is_exit() {
    if (app::g().running) return;
    uia::Control cancel(controls::entry(controls::FamilyId::WeChat3, "dialog_cancel"));
    if (cancel.exists()) cancel.click();
    throw TaskAbort{};
}

void press_shift() {
    wait_for_stop_key();
    handle_stop_key();
}

// --- one task at a time ---

bool claim_task(const std::string& method, bool stoppable) {
    std::lock_guard lock(task_mutex);
    if (!task_name.empty()) return false;
    task_name = method;
    task_stoppable = stoppable;
    ++entries_claimed;
    app::g().stop_requested = false;
    return true;
}

unsigned long long task_entries_claimed() {
    std::lock_guard lock(task_mutex);
    return entries_claimed;
}

void release_task() {
    std::lock_guard lock(task_mutex);
    task_name.clear();
}

std::optional<std::string> task_under_way() {
    std::lock_guard lock(task_mutex);
    if (task_name.empty()) return std::nullopt;
    return task_name;
}

void stop_task() {
    if (task_under_way()) handle_stop_key();
}

// --- Moments nickname filter ---

namespace {

// The characters that separate the entries of a nickname list: the comma, the
// semicolon and their full-width forms.
constexpr std::string_view nickname_separators[] = {",", ";", "，", "；"};

size_t separator_at(std::string_view text, size_t at) {
    for (auto separator : nickname_separators)
        if (text.substr(at, separator.size()) == separator) return separator.size();
    return 0;
}

// The entries of a nickname list: separators that stand together count as one, empty
// pieces are dropped, and each piece left is trimmed (a blank piece stays, empty).
std::vector<std::string> nickname_entries(std::string_view list) {
    std::vector<std::string> entries;
    size_t start = 0;
    auto take_piece = [&](size_t end) {
        if (end > start) entries.push_back(app::strip_blanks(list.substr(start, end - start)));
    };
    for (size_t at = 0; at < list.size();) {
        if (const size_t separator = separator_at(list, at)) {
            take_piece(at);
            at += separator;
            start = at;
        } else {
            ++at;
        }
    }
    take_piece(list.size());
    return entries;
}

bool contains_any(const std::string& nickname, const std::vector<std::string>& entries) {
    for (const auto& entry : entries)
        if (nickname.find(entry) != std::string::npos) return true;
    return false;
}

}  // namespace

bool nickname_mode(const std::string& nickname) {
    switch (app::setting_int("moment_nickname_mode")) {
        case 0:
            return true;
        case 1:
            return contains_any(nickname, nickname_entries(app::setting("moment_nickname_in")));
        case 2:
            return !contains_any(nickname, nickname_entries(app::setting("moment_nickname_out")));
        default:
            return false;
    }
}

}  // namespace wechat
