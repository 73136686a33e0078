// A window toolkit without windows, for the command line and the tests. Its windows
// are objects that record every script run in their page; a test (or the command
// line) plays the page: it injects bridge calls and tells a window to close, to be not
// yet loaded, or to fail a page function.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/bounded_log.h"
#include "platform/window_toolkit.h"

namespace platform::headless {

// The origin of a window's page: "file://" for a local file or an HTML text, the
// scheme and host of an address.
std::string origin_of(const WindowSpec& setup);

class Toolkit;

class HeadlessWindow final : public Window, public std::enable_shared_from_this<HeadlessWindow> {
public:
    HeadlessWindow(Toolkit& toolkit, WindowSpec setup);

    // --- Window ---
    // Every page function succeeds with null unless told otherwise.
    Json evaluate(const std::string& script) override;
    void minimize() override;
    void destroy() override;
    void begin_move() override;  // counted: there is no window to move
    bool is_closed() const override;
    bool wait_until_loaded() override;

    // --- the test's side ---
    const WindowSpec& setup() const { return spec_; }
    std::string origin() const { return origin_of(spec_); }
    // The scripts run in the page, the newest 20,000 (a long run writes a status line
    // a step: the list must not grow with the run).
    std::vector<std::string> scripts() const;
    bool is_minimized() const;
    int moves_begun() const;
    // A page that has not loaded yet fails every script; set_loaded(true) lets
    // wait_until_loaded return.
    void set_loaded(bool loaded);
    // Scripts that call this page function (the text up to "(") fail from now on.
    void fail_function(const std::string& name);
    // A bridge call as the page at origin would make it; waits for its outcome. A
    // closed window, a window without a bridge or an untrusted origin gives a failed
    // call without reaching the object.
    CallOutcome inject_call(const std::string& method, const Json& args, const std::string& origin);
    // A call's message as the page's half of the bridge posts it (read_bridge_message);
    // waits for its outcome. A message of nobody's making gets none, as in a web view.
    std::optional<CallOutcome> inject_message(const std::string& text, const std::string& origin);
    // A call made on the calling thread itself, with the same checks.
    CallOutcome call_here(const std::string& method, const Json& args, const std::string& origin);
    // The same as inject_call without waiting; done runs on the call's worker.
    void inject_call_async(const std::string& method, const Json& args, const std::string& origin,
                           std::function<void(CallOutcome)> done);

private:
    // Why a call from this origin gets no answer from the object, or nothing.
    std::optional<std::string> refusal(const std::string& origin) const;

    Toolkit& toolkit_;
    const WindowSpec spec_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    BoundedLog<std::string, 20000> scripts_;
    std::set<std::string> failing_functions_;
    bool loaded_ = true;
    bool closed_ = false;
    bool minimized_ = false;
    int moves_begun_ = 0;
};

class Toolkit final : public WindowToolkit {
public:
    // In command-line mode run() serves the queued calls and then returns; otherwise it
    // returns once the main window (the first created) has closed.
    explicit Toolkit(bool command_line = false);

    std::shared_ptr<Window> create_window(const WindowSpec& setup) override;
    // The stand-in for the system's file chooser: answers with the choice set by
    // set_file_choice (none, as a cancel, until one is set) and records what it was asked.
    std::optional<std::string> choose_file(const FileChoice& choice) override;
    void run() override;

    // --- the test's side ---
    void set_file_choice(std::optional<std::string> path);
    std::vector<FileChoice> file_choices_asked() const;

    struct QueuedCall {
        std::string method;
        Json args = Json::array();
    };
    using CallReport = std::function<void(const QueuedCall&, const CallOutcome&)>;
    // Calls that run() makes in the main window's page, one after the other on its own
    // thread, reporting each outcome when its call has ended. A caller on virtual time
    // takes part in the clock across run() (the command line does from its start), so
    // that time stands still between two calls.
    void queue_calls(std::vector<QueuedCall> calls, CallReport report);

    std::shared_ptr<HeadlessWindow> main_window() const;
    std::vector<std::shared_ptr<HeadlessWindow>> windows() const;

    void window_closed();  // used by the windows

private:
    const bool command_line_;
    mutable std::mutex mutex_;
    std::condition_variable closed_;
    std::vector<std::shared_ptr<HeadlessWindow>> windows_;
    std::vector<QueuedCall> queued_;
    CallReport report_;
    std::optional<std::string> file_choice_;
    std::vector<FileChoice> file_choices_asked_;
};

}  // namespace platform::headless
