#include "platform/sim/desktop.h"

#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/text.h"

namespace platform::sim {

// --- service implementations ------------------------------------------------

// Nodes are handed out as the backend's elements.
namespace {
ElementRef element_of(const NodePtr& node) { return node; }
NodePtr from_element(const ElementRef& element) { return std::dynamic_pointer_cast<Node>(element); }
}  // namespace

struct Desktop::ServiceImpls {
    struct SimAutomation final : Automation {
        Desktop& d;
        explicit SimAutomation(Desktop& desktop) : d(desktop) {}

        // A call that WeChat's own provider answers waits for it and fails while it
        // does not answer; called before the call takes the desktop's lock.
        void answer_or_time_out(const ElementRef& e, bool window_itself_answers = false) {
            d.run_due_actions();
            {
                std::lock_guard lock(d.mutex_);
                auto node = from_element(e);
                if (!node || !d.unresponsive_now(node, window_itself_answers)) return;
                d.count_call();
            }
            d.clock().sleep_for(connection_timeout);
            throw AutomationTimeout("UIA_E_TIMEOUT: the window's process did not answer in time");
        }
        // What the provider reports below a node: controls it does not expose are left out.
        static std::vector<NodePtr> exposed_children(const NodePtr& node) {
            std::vector<NodePtr> children;
            for (const auto& child : node->children)
                if (child->exposed) children.push_back(child);
            return children;
        }
        NodePtr live(const ElementRef& element) {
            auto node = from_element(element);
            if (!node || !node->alive) throw ElementGone("the element is no longer there");
            return node;
        }
        ElementRef root() override {
            d.run_due_actions();
            std::lock_guard lock(d.mutex_);
            if (!root_asked) d.count_call();  // kept after the first request, as a client would
            root_asked = true;
            return element_of(d.desktop_root());
        }
        bool root_asked = false;
        ElementRef parent(const ElementRef& e) override {
            answer_or_time_out(e, true);
            std::lock_guard lock(d.mutex_);
            d.count_call();
            return element_of(live(e)->parent_node());
        }
        ElementRef first_child(const ElementRef& e) override {
            answer_or_time_out(e);
            std::lock_guard lock(d.mutex_);
            d.count_call();
            const auto children = exposed_children(live(e));
            return children.empty() ? nullptr : element_of(children.front());
        }
        ElementRef sibling(const ElementRef& e, int step) {
            answer_or_time_out(e, true);
            std::lock_guard lock(d.mutex_);
            d.count_call();
            auto node = live(e);
            auto parent = node->parent_node();
            if (!parent) return nullptr;
            const auto siblings = exposed_children(parent);
            const auto place = std::find(siblings.begin(), siblings.end(), node);
            if (place == siblings.end()) return nullptr;
            const auto index = (place - siblings.begin()) + step;
            if (index < 0 || index >= static_cast<std::ptrdiff_t>(siblings.size())) return nullptr;
            return element_of(siblings[static_cast<size_t>(index)]);
        }
        ElementRef next_sibling(const ElementRef& e) override { return sibling(e, +1); }
        ElementRef previous_sibling(const ElementRef& e) override { return sibling(e, -1); }
        // A step with the properties of the element reached in the same request, as a
        // client's cache request has them come ("IUIAutomationTreeWalker::
        // GetParentElementBuildCache", learn.microsoft.com/windows/win32/api/uiautomationclient).
        std::optional<ChildElement> with_properties(const ElementRef& reached) {
            if (!reached) return std::nullopt;
            std::lock_guard lock(d.mutex_);
            return ChildElement{reached, info_of(live(reached))};
        }
        std::optional<ChildElement> parent_with_info(const ElementRef& e) override { return with_properties(parent(e)); }
        std::optional<ChildElement> next_sibling_with_info(const ElementRef& e) override {
            return with_properties(sibling(e, +1));
        }
        std::optional<ChildElement> previous_sibling_with_info(const ElementRef& e) override {
            return with_properties(sibling(e, -1));
        }
        // What the server reports of a live node: a minimised window's content is offscreen.
        ElementInfo info_of(const NodePtr& node) {
            ElementInfo info = node->info;
            auto* window = d.window_of(node);
            if (window && window->minimize_when_read) {
                window->minimize_when_read = false;
                window->minimized = true;
            }
            if (window && window->minimized) info.offscreen = true;
            if (!d.runtime_ids) info.runtime_id.clear();
            return info;
        }
        ElementInfo info(const ElementRef& e) override {
            answer_or_time_out(e, true);
            std::lock_guard lock(d.mutex_);
            d.count_call();
            return info_of(live(e));
        }
        std::vector<ChildElement> children_with_info(const ElementRef& e) override {
            answer_or_time_out(e);
            std::lock_guard lock(d.mutex_);
            d.count_call();
            std::vector<ChildElement> children;
            for (const auto& child : exposed_children(live(e))) children.push_back({element_of(child), info_of(child)});
            return children;
        }
        ElementRef focused() override {
            answer_or_time_out(element_of(d.focus()));
            std::lock_guard lock(d.mutex_);
            d.count_call();
            auto node = d.focus();
            return element_of(node ? node : d.desktop_root());
        }
        SimWindow& window_for(const ElementRef& e) {
            auto* window = d.window_of(live(e));
            if (!window) throw std::runtime_error("the element is not a top-level window");
            return *window;
        }
        void activate_window(const ElementRef& e) override {
            std::lock_guard lock(d.mutex_);
            d.count_call();
            auto& window = window_for(e);
            window.visible = true;
            window.minimized = false;
            if (!d.set_foreground(window.handle))
                throw std::runtime_error("the window refused to come to the front");
        }
        void maximize_window(const ElementRef& e) override {
            std::lock_guard lock(d.mutex_);
            d.count_call();
            auto& window = window_for(e);
            window.minimized = false;
            window.root->info.rect = d.screen_;
            if (window.on_resize) window.on_resize(d.screen_);
        }
        bool has_native_find() const override { return d.native_find; }
        NodePtr find_node(const ElementRef& scope, const Condition& condition) {
            std::function<NodePtr(const NodePtr&)> walk = [&](const NodePtr& node) -> NodePtr {
                for (const auto& child : exposed_children(node)) {
                    if (condition.matches(child->info)) return child;
                    if (auto found = walk(child)) return found;
                }
                return nullptr;
            };
            return walk(live(scope));
        }
        ElementRef find_first(const ElementRef& scope, const Condition& condition) override {
            answer_or_time_out(scope);
            std::lock_guard lock(d.mutex_);
            d.count_call();
            return element_of(find_node(scope, condition));
        }
        // A cache request: the match comes with its properties in the same call.
        std::optional<ChildElement> find_first_with_info(const ElementRef& scope,
                                                         const Condition& condition) override {
            answer_or_time_out(scope);
            std::lock_guard lock(d.mutex_);
            d.count_call();
            auto node = find_node(scope, condition);
            if (!node) return std::nullopt;
            return ChildElement{element_of(node), info_of(node)};
        }
        std::optional<std::string> value(const ElementRef& e) override {
            answer_or_time_out(e);
            std::lock_guard lock(d.mutex_);
            d.count_call();
            return live(e)->value;
        }
        ChildElement focused_with_info() override {
            answer_or_time_out(element_of(d.focus()));
            std::lock_guard lock(d.mutex_);
            d.count_call();
            auto node = d.focus();
            if (!node) node = d.desktop_root();
            return {element_of(node), info_of(node)};
        }
        bool has_window_elements() const override { return d.window_elements; }
        ElementRef window_element(WindowHandle handle) override {
            d.run_due_actions();
            std::lock_guard lock(d.mutex_);
            d.count_call();
            auto* window = d.window(handle);
            return window ? element_of(window->root) : nullptr;
        }
    };

    struct SimInput final : Input {
        Desktop& d;
        explicit SimInput(Desktop& desktop) : d(desktop) {}
        void move_pointer(long x, long y) override { d.move_pointer(x, y); }
        void left_click() override { d.click(); }
        void press(Key key) override { d.press(key); }
        void wheel(int notches) override { d.wheel(notches); }
        std::optional<std::pair<long, long>> pointer_position() override {
            std::lock_guard lock(d.mutex_);
            return std::pair{d.pointer_x_, d.pointer_y_};
        }
    };

    struct SimClipboard final : Clipboard {
        Desktop& d;
        explicit SimClipboard(Desktop& desktop) : d(desktop) {}
        void set_text(const std::string& text) override {
            std::lock_guard lock(d.mutex_);
            if (d.clipboard_fails) throw std::runtime_error("the clipboard cannot be opened");
            d.clipboard_text = text;
        }
        std::optional<std::string> text() override {
            std::lock_guard lock(d.mutex_);
            if (d.clipboard_fails) throw std::runtime_error("the clipboard cannot be opened");
            return d.clipboard_text;
        }
    };

    struct SimHook final : KeyboardHook {
        Desktop& d;
        explicit SimHook(Desktop& desktop) : d(desktop) {}
        void wait_for_key(StopKey key) override { d.wait_for_key(key); }
        // The simulated user, with user_points: moves the pointer to where the control
        // is really drawn and presses F9 a second later; without it nobody answers and
        // the time runs out.
        std::optional<bool> wait_for_pointing(const std::string& control_key, double seconds) override {
            std::optional<std::pair<long, long>> drawn;
            {
                std::lock_guard lock(d.mutex_);
                d.run_due_actions();
                if (d.user_points && d.drawn_control) drawn = d.drawn_control(control_key);
            }
            if (!drawn) {
                d.clock().sleep_for(seconds);
                return false;
            }
            d.move_pointer(drawn->first, drawn->second);
            d.clock().sleep_for(1);
            return true;
        }
    };

    struct SimProcesses final : Processes {
        Desktop& d;
        explicit SimProcesses(Desktop& desktop) : d(desktop) {}
        std::vector<ProcessEntry> list() override {
            std::lock_guard lock(d.mutex_);
            std::vector<ProcessEntry> entries;
            for (const auto& [pid, process] : d.processes_) entries.push_back({pid, process.image_name});
            return entries;  // a map keeps ascending pids
        }
        bool terminate(Pid pid) override { return d.terminate(pid); }
        void start_detached(const std::string& path) override { d.start(path); }
        int start_and_wait(const std::string& path) override { return d.start_and_wait(path); }
        // The program runs as an ordinary one; a process set up as run as administrator
        // is above it.
        ProcessDetails details(Pid pid) override {
            std::lock_guard lock(d.mutex_);
            ProcessDetails details;
            const auto* process = d.process(pid);
            if (!process) return details;
            details.image_path = process->image_path;
            details.file_version = process->file_version;
            details.bits = 64;
            details.integrity = process->integrity;
            return details;
        }
        std::optional<IntegrityLevel> own_integrity() override { return integrity_medium; }
        Pid own_pid() override {
            std::lock_guard lock(d.mutex_);
            return d.own_pid_;
        }
    };

    struct SimWindows final : Windows {
        Desktop& d;
        explicit SimWindows(Desktop& desktop) : d(desktop) {}
        std::vector<TopLevelWindow> list() override {
            d.run_due_actions();
            std::lock_guard lock(d.mutex_);
            std::vector<TopLevelWindow> result;
            for (const auto& w : d.windows_)
                result.push_back({w.handle, w.owner_pid,
                                  w.window_class.empty() ? w.root->info.class_name : w.window_class,
                                  w.root->info.name, w.visible});
            return result;
        }
        void restore(WindowHandle handle) override {
            std::lock_guard lock(d.mutex_);
            if (auto* w = d.window(handle)) {
                w->visible = true;
                w->minimized = false;
                d.sync_root_locked();
            }
        }
        bool set_foreground(WindowHandle handle) override {
            std::lock_guard lock(d.mutex_);
            return d.set_foreground(handle);
        }
        std::optional<WindowDetails> details(WindowHandle handle) override {
            std::lock_guard lock(d.mutex_);
            const auto* w = d.window(handle);
            if (!w) return std::nullopt;
            const auto* owner = d.process(w->owner_pid);
            const double scale = owner ? owner->scale : 1.0;
            return WindowDetails{w->root->info.rect, w->minimized, static_cast<unsigned>(std::lround(96 * scale))};
        }
    };

    struct SimRegistry final : Registry {
        Desktop& d;
        explicit SimRegistry(Desktop& desktop) : d(desktop) {}
        RegistryRead read_string(Hive hive, const std::string& key, const std::string& value) override {
            return d.read_registry(hive, key, value);
        }
    };

    struct SimFiles final : Files {
        Desktop& d;
        explicit SimFiles(Desktop& desktop) : d(desktop) {}
        bool exists(const std::string& path) override { return d.file_exists(path); }
        std::string join(const std::string& folder, const std::string& name) override {
            if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
            return folder + "\\" + name;
        }
    };

    struct SimScreenReader final : ScreenReaderFlag {
        Desktop& d;
        explicit SimScreenReader(Desktop& desktop) : d(desktop) {}
        bool is_set() override {
            std::lock_guard lock(d.mutex_);
            return d.screen_reader;
        }
        void set(bool on) override {
            std::lock_guard lock(d.mutex_);
            d.screen_reader = on;
            d.screen_reader_changes.push_back(on);
        }
    };

    // The simulated screen as GDI's BitBlt copies it: what each point shows is the
    // colour of the topmost control there that draws one (popups above the rest, as
    // hit testing finds them), the window's own colour else, the desktop's outside
    // every window.
    struct SimScreenCapture final : ScreenCapture {
        Desktop& d;
        explicit SimScreenCapture(Desktop& desktop) : d(desktop) {}
        std::optional<ScreenImage> capture(const Rect& area) override {
            std::lock_guard lock(d.mutex_);
            if (!d.screen_readable) return std::nullopt;
            ScreenImage image;
            image.rect = area;
            image.pixels.reserve(static_cast<size_t>(std::max(0L, image.width()) * std::max(0L, image.height())));
            for (long y = area.top; y < area.bottom; ++y)
                for (long x = area.left; x < area.right; ++x) image.pixels.push_back(d.colour_at(x, y));
            return image;
        }
    };

    explicit ServiceImpls(Desktop& d)
        : automation(d), input(d), clipboard(d), hook(d), processes(d), windows(d), registry(d),
          files(d), screen_reader(d), screen_capture(d) {}
    SimAutomation automation;
    SimInput input;
    SimClipboard clipboard;
    SimHook hook;
    SimProcesses processes;
    SimWindows windows;
    SimRegistry registry;
    SimFiles files;
    SimScreenReader screen_reader;
    SimScreenCapture screen_capture;
};

// --- Desktop ----------------------------------------------------------------

Desktop::Desktop(Clock& clock)
    : clock_(clock),
      root_(make_node(ControlType::Pane, "桌面", screen_, "#32769")),
      services_(std::make_unique<ServiceImpls>(*this)) {}

Desktop::~Desktop() = default;

Automation& Desktop::automation() { return services_->automation; }
Input& Desktop::input() { return services_->input; }
Clipboard& Desktop::clipboard() { return services_->clipboard; }
KeyboardHook& Desktop::keyboard_hook() { return services_->hook; }
Processes& Desktop::processes() { return services_->processes; }
Windows& Desktop::windows() { return services_->windows; }
Registry& Desktop::registry() { return services_->registry; }
Files& Desktop::files() { return services_->files; }
ScreenReaderFlag& Desktop::screen_reader_flag() { return services_->screen_reader; }
ScreenCapture& Desktop::screen_capture() { return services_->screen_capture; }

void Desktop::install() {
    auto& s = platform::services();
    s.automation = &automation();
    s.input = &input();
    s.clipboard = &clipboard();
    s.keyboard_hook = &keyboard_hook();
    s.processes = &processes();
    s.windows = &windows();
    s.registry = &registry();
    s.files = &files();
    s.screen_reader = &screen_reader_flag();
    s.screen_capture = &screen_capture();
}

Pid Desktop::add_process(const std::string& image_name, bool refuses_to_end) {
    std::lock_guard lock(mutex_);
    const Pid pid = next_pid_;
    next_pid_ += 4;
    SimProcess process;
    process.pid = pid;
    process.image_name = image_name;
    process.refuses_to_end = refuses_to_end;
    processes_[pid] = std::move(process);
    return pid;
}

SimProcess* Desktop::process(Pid pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    return it == processes_.end() ? nullptr : &it->second;
}

void Desktop::remove_process(Pid pid) {
    std::lock_guard lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->owner_pid == pid) {
            it->root->detach();
            it = windows_.erase(it);
        } else {
            ++it;
        }
    }
    processes_.erase(pid);
    sync_root_locked();
}

WindowHandle Desktop::add_window(Pid owner, NodePtr root, bool visible) {
    std::lock_guard lock(mutex_);
    SimWindow window;
    window.handle = next_handle_;
    next_handle_ += 0x10;
    window.owner_pid = owner;
    window.root = std::move(root);
    window.visible = visible;
    windows_.insert(windows_.begin(), std::move(window));
    sync_root_locked();
    return windows_.front().handle;
}

void Desktop::remove_window(WindowHandle handle) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const SimWindow& w) { return w.handle == handle; });
    if (it == windows_.end()) return;
    it->root->detach();
    windows_.erase(it);
    sync_root_locked();
}

SimWindow* Desktop::window(WindowHandle handle) {
    std::lock_guard lock(mutex_);
    for (auto& w : windows_)
        if (w.handle == handle) return &w;
    return nullptr;
}

SimWindow* Desktop::window_of(const NodePtr& root) {
    std::lock_guard lock(mutex_);
    for (auto& w : windows_)
        if (w.root == root) return &w;
    return nullptr;
}

std::vector<SimWindow*> Desktop::windows_of(Pid pid) {
    std::lock_guard lock(mutex_);
    std::vector<SimWindow*> result;
    for (auto& w : windows_)
        if (w.owner_pid == pid) result.push_back(&w);
    return result;
}

void Desktop::bring_to_front(WindowHandle handle) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const SimWindow& w) { return w.handle == handle; });
    if (it == windows_.end()) return;
    std::rotate(windows_.begin(), it, it + 1);
    auto& window = windows_.front();
    foreground_log.push_back(window.root->info.name);
    auto focus_target = window.default_focus.lock();
    set_focus(focus_target && focus_target->alive ? focus_target : window.root);
    sync_root_locked();
}

bool Desktop::set_foreground(WindowHandle handle) {
    std::lock_guard lock(mutex_);
    auto* w = window(handle);
    if (!w || w->refuse_foreground) return false;
    bring_to_front(handle);
    return true;
}

NodePtr Desktop::desktop_root() {
    std::lock_guard lock(mutex_);
    return root_;
}

void Desktop::sync_root_locked() {
    // The desktop's children are the shown top-level windows, topmost first.
    std::vector<NodePtr> shown;
    for (const auto& w : windows_)
        if (w.visible) shown.push_back(w.root);
    for (const auto& old : root_->children) old->parent.reset();
    root_->children = shown;
    for (const auto& child : root_->children) child->parent = root_;
}

void Desktop::set_focus(const NodePtr& node) {
    std::lock_guard lock(mutex_);
    focus_ = node;
}

NodePtr Desktop::focus() {
    std::lock_guard lock(mutex_);
    auto node = focus_.lock();
    return node && node->alive ? node : nullptr;
}

NodePtr Desktop::hit_test(long x, long y) {
    std::lock_guard lock(mutex_);
    std::function<NodePtr(const NodePtr&)> deepest = [&](const NodePtr& node) -> NodePtr {
        // Popups lie above everything else; otherwise later siblings lie above earlier ones.
        for (const bool popups : {true, false}) {
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
                const auto& child = *it;
                if (child->on_top == popups && child->alive && !child->info.offscreen &&
                    child->info.rect.contains(x, y))
                    return deepest(child);
            }
        }
        return node;
    };
    for (const auto& w : windows_) {
        if (!w.visible || w.minimized || !w.root->info.rect.contains(x, y)) continue;
        return deepest(w.root);
    }
    return nullptr;
}

Colour Desktop::colour_at(long x, long y) {
    std::lock_guard lock(mutex_);
    constexpr Colour desktop_colour = 0x3A6EA5;
    constexpr Colour window_colour = 0xF5F5F5;
    auto node = hit_test(x, y);
    if (!node) return desktop_colour;
    for (; node; node = node->parent_node())
        if (node->paint) return node->paint(x, y);
    return window_colour;
}

void Desktop::move_pointer(long x, long y) {
    std::lock_guard lock(mutex_);
    pointer_x_ = x;
    pointer_y_ = y;
    // Copied first: a model that reacts may open or close windows.
    std::vector<std::function<void(long, long)>> watchers;
    for (const auto& w : windows_)
        if (w.on_pointer_move) watchers.push_back(w.on_pointer_move);
    for (const auto& watcher : watchers) watcher(x, y);
}

Pid Desktop::owner_of(const NodePtr& node) {
    std::lock_guard lock(mutex_);
    if (!node) return 0;
    NodePtr top = node;
    while (top->parent_node() && top->parent_node() != root_) top = top->parent_node();
    auto* window = window_of(top);
    return window ? window->owner_pid : 0;
}

void Desktop::at(Seconds t, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    due_actions_.emplace(t, std::move(action));
}

void Desktop::run_due_actions() {
    std::lock_guard lock(mutex_);
    while (!due_actions_.empty() && due_actions_.begin()->first <= clock_.now()) {
        auto action = std::move(due_actions_.begin()->second);
        due_actions_.erase(due_actions_.begin());
        action();  // may schedule more
    }
}

void Desktop::click() {
    std::lock_guard lock(mutex_);
    run_due_actions();
    auto node = hit_test(pointer_x_, pointer_y_);
    input_log.push_back({"click", owner_of(node)});
    if (!node) return;
    // A click activates the window it lands in, as on Windows.
    NodePtr top = node;
    while (top->parent_node() && top->parent_node() != root_) top = top->parent_node();
    if (auto* w = window_of(top); w && windows_.front().handle != w->handle) {
        std::rotate(windows_.begin(),
                    std::find_if(windows_.begin(), windows_.end(),
                                 [&](const SimWindow& x) { return x.handle == w->handle; }),
                    std::find_if(windows_.begin(), windows_.end(),
                                 [&](const SimWindow& x) { return x.handle == w->handle; }) + 1);
        sync_root_locked();
    }
    // The second click of a pair is the double-click; the click after it starts anew.
    const Seconds now = clock_.now();
    const bool second = pending_click_at_ && now - *pending_click_at_ < double_click_time &&
                        std::labs(pointer_x_ - pending_click_x_) <= double_click_size / 2 &&
                        std::labs(pointer_y_ - pending_click_y_) <= double_click_size / 2;
    if (second) {
        pending_click_at_.reset();
        ++double_clicks_;
    } else {
        pending_click_at_ = now;
        pending_click_x_ = pointer_x_;
        pending_click_y_ = pointer_y_;
    }
    for (auto target = node; target; target = target->parent_node()) {
        if (second && target->on_double_click) {
            auto handler = target->on_double_click;
            handler();
            return;
        }
        if (target->on_click) {
            auto handler = target->on_click;  // the handler may replace itself
            handler();
            return;
        }
    }
}

void Desktop::press(Key key) {
    std::lock_guard lock(mutex_);
    run_due_actions();
    input_log.push_back({"key", owner_of(focus())});
    for (auto target = focus(); target; target = target->parent_node()) {
        if (target->on_key) {
            auto handler = target->on_key;
            if (handler(key)) return;
        }
    }
}

void Desktop::wheel(int notches) {
    std::lock_guard lock(mutex_);
    run_due_actions();
    input_log.push_back({"wheel", owner_of(hit_test(pointer_x_, pointer_y_))});
    for (auto target = hit_test(pointer_x_, pointer_y_); target; target = target->parent_node()) {
        if (target->on_wheel) {
            auto handler = target->on_wheel;
            if (handler(notches)) return;
        }
    }
}

void Desktop::set_registry(Hive hive, const std::string& key, const std::string& value,
                           const std::string& data) {
    std::lock_guard lock(mutex_);
    registry_[{hive, ascii_lower(key)}].values[ascii_lower(value)] = data;
}

void Desktop::set_registry_failure(Hive hive, const std::string& key, const std::string& message) {
    std::lock_guard lock(mutex_);
    registry_[{hive, ascii_lower(key)}].failure = message;
}

RegistryRead Desktop::read_registry(Hive hive, const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    auto it = registry_.find({hive, ascii_lower(key)});
    if (it == registry_.end()) return {RegistryRead::Status::Missing, {}};
    if (it->second.failure) return {RegistryRead::Status::Failed, *it->second.failure};
    auto v = it->second.values.find(ascii_lower(value));
    if (v == it->second.values.end()) return {RegistryRead::Status::Missing, {}};
    return {RegistryRead::Status::Found, v->second};
}

void Desktop::add_file(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.insert(ascii_lower(path));
}

bool Desktop::file_exists(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::string key = ascii_lower(path);
    while (key.size() > 3 && (key.back() == '\\' || key.back() == '/')) key.pop_back();
    if (files_.count(key)) return true;
    // A folder exists when a file lies inside it.
    for (const auto& file : files_)
        if (file.size() > key.size() && file.compare(0, key.size(), key) == 0 &&
            (file[key.size()] == '\\' || file[key.size()] == '/'))
            return true;
    return false;
}

void Desktop::set_unresponsive(Pid pid, Seconds from, Seconds until) {
    std::lock_guard lock(mutex_);
    unresponsive_.insert({pid, {from, until}});
}

bool Desktop::unresponsive_now(const NodePtr& node, bool window_itself_answers) {
    std::lock_guard lock(mutex_);
    if (unresponsive_.empty()) return false;
    if (node == root_ || (window_itself_answers && node->parent_node() == root_)) return false;
    const Pid owner = owner_of(node);
    if (!owner) return false;
    const Seconds now = clock_.now();
    const auto [first, last] = unresponsive_.equal_range(owner);
    for (auto it = first; it != last; ++it)
        if (now >= it->second.first && now < it->second.second) return true;
    return false;
}

void Desktop::schedule_key(Seconds t, StopKey key) {
    {
        std::lock_guard lock(mutex_);
        key_presses_.emplace(t, key);
    }
    clock_.wake_sleepers();
}

// A low-level keyboard hook (SetWindowsHookEx with WH_KEYBOARD_LL) is called for the
// keyboard input events that arrive while it is installed; a key pressed before the hook
// was set is never reported to it ("LowLevelKeyboardProc callback function",
// learn.microsoft.com/windows/win32/winmsg/lowlevelkeyboardproc). The waiting watcher
// holds the hook: presses before its wait began are gone, and so are presses of keys
// other than the one it waits for.
void Desktop::wait_for_key(StopKey key) {
    {
        std::lock_guard lock(mutex_);
        key_presses_.erase(key_presses_.begin(), key_presses_.lower_bound(clock_.now()));
    }
    for (;;) {
        Seconds next = forever;
        {
            std::lock_guard lock(mutex_);
            if (keyboard_hook_fails) throw std::runtime_error("the keyboard hook cannot be set");
            if (!key_presses_.empty()) next = key_presses_.begin()->first;
        }
        clock_.sleep_until(next);
        std::lock_guard lock(mutex_);
        while (!key_presses_.empty() && key_presses_.begin()->first <= clock_.now()) {
            const StopKey pressed = key_presses_.begin()->second;
            key_presses_.erase(key_presses_.begin());
            if (pressed == key) return;
        }
    }
}

void Desktop::start(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!file_exists(path))
        throw std::runtime_error("[WinError 2] The system cannot find the file specified: " + path);
    started.push_back(path);
    if (on_start) {
        on_start(path);
    } else {
        add_process(std::string(file_name_of(path)));
    }
}

int Desktop::start_and_wait(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!file_exists(path))
        throw std::runtime_error("[WinError 2] The system cannot find the file specified: " + path);
    started.push_back(path);
    auto it = exit_codes.find(path);
    return it == exit_codes.end() ? 0 : it->second;
}

bool Desktop::terminate(Pid pid) {
    std::lock_guard lock(mutex_);
    run_due_actions();  // what was due happened before the process ends
    auto* p = process(pid);
    if (!p) return false;
    if (p->refuses_to_end) throw std::runtime_error("[WinError 5] Access is denied");
    terminated.push_back(pid);
    remove_process(pid);
    return true;
}

void Desktop::journal_message(Pid pid, const std::string& to, const std::string& text) {
    if (journal_path.empty()) return;
    std::lock_guard lock(mutex_);
    std::ofstream out(journal_path, std::ios::app | std::ios::binary);
    out << nlohmann::json{{"pid", pid}, {"to", to}, {"text", text}}.dump() << '\n' << std::flush;
}

nlohmann::json& Desktop::instance_report(Pid pid) {
    std::lock_guard lock(mutex_);
    auto& entry = instance_reports_[pid];
    if (entry.is_null()) {
        entry = {{"pid", pid},
                 {"messages", nlohmann::json::array()},
                 {"likes", nlohmann::json::array()},
                 {"comments", nlohmann::json::array()}};
    }
    return entry;
}

nlohmann::json Desktop::report() {
    std::lock_guard lock(mutex_);
    nlohmann::json instances = nlohmann::json::array();
    for (auto& [pid, entry] : instance_reports_) instances.push_back(entry);
    // The processes still running when the report is made, in pid order.
    nlohmann::json running = nlohmann::json::array();
    for (const auto& [pid, process] : processes_)
        running.push_back({{"pid", pid}, {"image_name", process.image_name}});
    return {{"instances", instances},
            {"started", started},
            {"terminated", terminated},
            {"running", running},
            {"clipboard", clipboard_text ? nlohmann::json(*clipboard_text) : nlohmann::json()}};
}

}  // namespace platform::sim
