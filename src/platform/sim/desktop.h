// The simulated Windows desktop: processes, top-level windows with their automation
// trees, the pointer, the keyboard focus, the clipboard, the registry, file existence
// and the Shift key. It implements every platform service of the WeChat side, so the
// tasks run on it exactly as on the real desktop.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bounded_log.h"
#include "platform/services.h"
#include "platform/sim/node.h"

namespace platform::sim {

struct SimWindow {
    WindowHandle handle = 0;
    Pid owner_pid = 0;
    NodePtr root;  // a Window node: its Name is the title, its class name the class
    // The class the window manager reports (GetClassName) where it differs from the
    // element's class name, as for Qt windows, whose elements carry Qt's class names.
    std::string window_class;
    bool visible = true;
    bool minimized = false;
    // The window minimises itself the first time an automation client reads an element
    // of it (as one 4.x build was seen to).
    bool minimize_when_read = false;
    bool refuse_foreground = false;
    // Where the keyboard focus goes when the window comes to the front.
    std::weak_ptr<Node> default_focus;
    // Called with the new rectangle when the window is maximised, so the model can lay
    // its content out again.
    std::function<void(Rect)> on_resize;
    // Called with the pointer's new place whenever it moves (controls that show on hover).
    std::function<void(long x, long y)> on_pointer_move;
};

struct SimProcess {
    Pid pid = 0;
    std::string image_name;
    bool refuses_to_end = false;
    IntegrityLevel integrity = integrity_medium;
    std::string file_version;
    std::shared_ptr<void> model;  // the WeChat model of the process, if any
    std::string image_path;  // the executable's path, when a model gives one
    // The display scaling of the monitor its windows are on (1.0: 96 DPI), as the
    // windows' details tell it (GetDpiForWindow).
    double scale = 1.0;
};

class Desktop {
public:
    explicit Desktop(Clock& clock);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Clock& clock() { return clock_; }
    // Every model change and every service call happens under this lock; model handlers
    // run with it held and must not sleep.
    std::recursive_mutex& mutex() { return mutex_; }

    Rect screen() const { return screen_; }

    // --- processes ---
    Pid add_process(const std::string& image_name, bool refuses_to_end = false);
    // Which process is the program itself (processes().own_pid()).
    void set_own_process(Pid pid) {
        std::lock_guard lock(mutex_);
        own_pid_ = pid;
    }
    SimProcess* process(Pid pid);
    // Ends a process and closes its windows.
    void remove_process(Pid pid);
    // What starting an executable does beyond recording it (the WeChat model starts a
    // process with a sign-in window). Without one a plain process is added.
    std::function<void(const std::string& path)> on_start;
    std::map<std::string, int> exit_codes;  // start_and_wait results by path (default 0)

    // --- windows ---
    // Adds a window on top of the Z order; returns its handle.
    WindowHandle add_window(Pid owner, NodePtr root, bool visible = true);
    void remove_window(WindowHandle handle);
    SimWindow* window(WindowHandle handle);
    SimWindow* window_of(const NodePtr& root);
    std::vector<SimWindow*> windows_of(Pid pid);
    // Moves a window to the top of the Z order and gives it the focus (no refusal).
    void bring_to_front(WindowHandle handle);
    NodePtr desktop_root();

    // --- what a model does later ---
    // Runs action once virtual (or real) time t has come, before the next service call
    // that reads or acts on the desktop: WeChat shows results, pasted text or a control
    // a moment after the input that asked for it. Actions run under the desktop's lock,
    // in the order of their times (of their scheduling for equal times).
    void at(Seconds t, std::function<void()> action);
    // Runs the actions whose time has come; the service calls do it themselves.
    void run_due_actions();

    // --- focus, pointer ---
    void set_focus(const NodePtr& node);
    NodePtr focus();
    long pointer_x() const { return pointer_x_; }
    long pointer_y() const { return pointer_y_; }
    // The deepest node under a screen point, topmost window first; null when none.
    NodePtr hit_test(long x, long y);
    // Two clicks within this time and within a small square of each other are a
    // double-click: GetDoubleClickTime's default of 500 ms and the 4 x 4 pixels of
    // SM_CXDOUBLECLK / SM_CYDOUBLECLK ("GetDoubleClickTime", "GetSystemMetrics",
    // learn.microsoft.com/windows/win32).
    static constexpr Seconds double_click_time = 0.5;
    static constexpr long double_click_size = 4;
    int double_clicks() const { return double_clicks_; }

    // --- clipboard, registry, files, Shift ---
    std::optional<std::string> clipboard_text;
    bool clipboard_fails = false;
    void set_registry(Hive hive, const std::string& key, const std::string& value,
                      const std::string& data);
    void set_registry_failure(Hive hive, const std::string& key, const std::string& message);
    void add_file(const std::string& path);
    bool file_exists(const std::string& path);
    // The user presses key at virtual (or real) time t; Shift when not named.
    void schedule_key(Seconds t, StopKey key);
    void schedule_shift(Seconds t) { schedule_key(t, StopKey::Shift); }
    bool keyboard_hook_fails = false;
    // The screen-reader flag, and every change made to it, in order. WeChat 4.x started
    // while it is set exposes its automation tree, started without it blocks it.
    bool screen_reader = false;
    std::vector<bool> screen_reader_changes;
    // The simulated user answers a calibration's prompt (KeyboardHook::wait_for_pointing)
    // by pointing where the model really draws the control, found by drawn_control
    // (the table key; nothing when the model does not draw it now).
    bool user_points = false;
    std::function<std::optional<std::pair<long, long>>(const std::string& control_key)> drawn_control;
    // False: the screen cannot be read at all (a locked or disconnected session).
    bool screen_readable = true;
    // What the screen shows at a point (see the screen-capture service).
    Colour colour_at(long x, long y);

    // --- automation server ---
    // Whether the automation server answers Name/control-type searches itself.
    bool native_find = false;
    // Whether it hands out the element of a top-level window from its handle (UI
    // Automation's ElementFromHandle); off, it stands for a backend that cannot.
    bool window_elements = true;
    // Whether an element's properties carry its RuntimeId; off, it stands for a backend
    // that does not read it.
    bool runtime_ids = true;
    std::uint64_t automation_calls() const { return automation_calls_.load(); }
    // The process's windows do not answer the automation server from virtual (or real)
    // time `from` until `until`: a call into them waits the server's connection timeout
    // and fails (UIA_E_TIMEOUT). The system itself still answers for the top-level
    // window: its properties, its element from its handle, activating it.
    void set_unresponsive(Pid pid, Seconds from, Seconds until);
    // Two seconds, IUIAutomation2::ConnectionTimeout's default ("IUIAutomation2::
    // get_ConnectionTimeout", learn.microsoft.com/windows/win32/api/uiautomationclient).
    static constexpr Seconds connection_timeout = 2.0;
    // Whether a call on node would be answered by a process that is not answering now;
    // window_itself_answers: the call on a top-level window is the system's to answer.
    bool unresponsive_now(const NodePtr& node, bool window_itself_answers);
    void reset_automation_calls() { automation_calls_ = 0; }

    // --- report ---
    // What happened in one instance: "messages", "likes", "comments" (arrays).
    nlohmann::json& instance_report(Pid pid);
    // A file that receives every message a WeChat instance gets as one JSON line
    // {"pid", "to", "text"}, written and flushed as it arrives, so that it outlasts a
    // program killed mid-run (as WeChat's own chat history would). Empty: none.
    std::filesystem::path journal_path;
    void journal_message(Pid pid, const std::string& to, const std::string& text);
    std::vector<std::string> started;
    std::vector<Pid> terminated;
    // Titles of the windows brought to the front, the newest 1,000.
    BoundedLog<std::string, 1000> foreground_log;
    // The clicks, keys and wheel turns, with the process whose window each reached (0:
    // none), the newest 10,000.
    struct InputEvent {
        std::string kind;  // "click", "key", "wheel"
        Pid pid = 0;
    };
    BoundedLog<InputEvent, 10000> input_log;
    // The process whose top-level window holds node; 0 for none.
    Pid owner_of(const NodePtr& node);
    nlohmann::json report();

    // The services, for platform::Services.
    Automation& automation();
    Input& input();
    Clipboard& clipboard();
    KeyboardHook& keyboard_hook();
    Processes& processes();
    Windows& windows();
    Registry& registry();
    Files& files();
    ScreenReaderFlag& screen_reader_flag();
    ScreenCapture& screen_capture();
    // Points every WeChat-side service of platform::services() at this desktop.
    void install();

    // Used by the service implementations.
    void count_call() { ++automation_calls_; }
    void move_pointer(long x, long y);
    void click();
    void press(Key key);
    void wheel(int notches);
    bool set_foreground(WindowHandle handle);  // false when the window refuses
    void wait_for_key(StopKey key);
    RegistryRead read_registry(Hive hive, const std::string& key, const std::string& value);
    void start(const std::string& path);
    int start_and_wait(const std::string& path);
    bool terminate(Pid pid);

private:
    void sync_root_locked();

    Clock& clock_;
    std::recursive_mutex mutex_;
    Rect screen_{0, 0, 1920, 1080};
    Pid next_pid_ = 1000;
    Pid own_pid_ = 0;  // none until set_own_process
    WindowHandle next_handle_ = 0x10010;
    std::map<Pid, SimProcess> processes_;
    std::vector<SimWindow> windows_;  // Z order, topmost first
    NodePtr root_;
    std::weak_ptr<Node> focus_;
    long pointer_x_ = 0;
    long pointer_y_ = 0;
    // The click that a second one may make a double-click of.
    std::optional<Seconds> pending_click_at_;
    long pending_click_x_ = 0;
    long pending_click_y_ = 0;
    int double_clicks_ = 0;
    struct RegistryKey {
        std::map<std::string, std::string> values;
        std::optional<std::string> failure;
    };
    std::map<std::pair<Hive, std::string>, RegistryKey> registry_;
    std::set<std::string> files_;  // lower-cased Windows paths
    std::multimap<Seconds, StopKey> key_presses_;
    std::map<Pid, nlohmann::json> instance_reports_;
    std::multimap<Pid, std::pair<Seconds, Seconds>> unresponsive_;
    std::multimap<Seconds, std::function<void()>> due_actions_;
    std::atomic<std::uint64_t> automation_calls_{0};
    struct ServiceImpls;
    std::unique_ptr<ServiceImpls> services_;
};

}  // namespace platform::sim
