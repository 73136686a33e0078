#include "platform/headless/toolkit.h"

#include <stdexcept>

#include "platform/services.h"

namespace platform::headless {

std::string origin_of(const WindowSpec& setup) {
    if (setup.content_kind != WindowSpec::Content::Url) return "file://";
    const auto& address = setup.content;
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string::npos) return address;
    const auto path_start = address.find_first_of("/?#", scheme_end + 3);
    return address.substr(0, path_start);
}

// --- HeadlessWindow -------------------------------------------------------------

HeadlessWindow::HeadlessWindow(Toolkit& toolkit, WindowSpec setup)
    : toolkit_(toolkit), spec_(std::move(setup)) {}

Json HeadlessWindow::evaluate(const std::string& script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
    if (closed_) throw std::runtime_error("the window has closed");
    if (!loaded_) throw std::runtime_error("the page has not loaded yet");
    const auto function = script.substr(0, script.find('('));
    if (failing_functions_.count(function))
        throw std::runtime_error("ReferenceError: " + function + " failed in the page");
    return nullptr;
}

void HeadlessWindow::minimize() {
    std::lock_guard lock(mutex_);
    if (closed_) throw std::runtime_error("the window has closed");
    minimized_ = true;
}

void HeadlessWindow::begin_move() {
    std::lock_guard lock(mutex_);
    if (closed_) throw std::runtime_error("the window has closed");
    ++moves_begun_;
}

void HeadlessWindow::destroy() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
    }
    changed_.notify_all();
    toolkit_.window_closed();
}

bool HeadlessWindow::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool HeadlessWindow::wait_until_loaded() {
    ClockBlocked waiting(platform::clock());
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return loaded_ || closed_; });
    return loaded_ && !closed_;
}

std::vector<std::string> HeadlessWindow::scripts() const {
    std::lock_guard lock(mutex_);
    return {scripts_.begin(), scripts_.end()};
}

bool HeadlessWindow::is_minimized() const {
    std::lock_guard lock(mutex_);
    return minimized_;
}

int HeadlessWindow::moves_begun() const {
    std::lock_guard lock(mutex_);
    return moves_begun_;
}

void HeadlessWindow::set_loaded(bool loaded) {
    {
        std::lock_guard lock(mutex_);
        loaded_ = loaded;
    }
    changed_.notify_all();
}

void HeadlessWindow::fail_function(const std::string& name) {
    std::lock_guard lock(mutex_);
    failing_functions_.insert(name);
}

std::optional<std::string> HeadlessWindow::refusal(const std::string& origin) const {
    if (is_closed()) return "the window has closed";
    if (!spec_.bridge) return "this page has no host API";
    // Here the caller's origin stands for its address: this window's page has no other.
    if (spec_.own_page_only && origin != origin_of(spec_))
        return "the host API does not answer pages from " + origin;
    return std::nullopt;
}

void HeadlessWindow::inject_call_async(const std::string& method, const Json& args,
                                       const std::string& origin,
                                       std::function<void(CallOutcome)> done) {
    if (auto why = refusal(origin)) return done(failed_call(std::move(*why)));
    dispatch_call(platform::clock(), spec_.bridge, method, args, CallContext{origin}, std::move(done));
}

CallOutcome HeadlessWindow::call_here(const std::string& method, const Json& args, const std::string& origin) {
    if (auto why = refusal(origin)) return failed_call(std::move(*why));
    return run_call(*spec_.bridge, method, args, CallContext{origin});
}

std::optional<CallOutcome> HeadlessWindow::inject_message(const std::string& text, const std::string& origin) {
    const BridgeMessage message = read_bridge_message(text);
    if (message.id.is_null()) return std::nullopt;
    if (!message.error.empty()) return failed_call(message.error);
    return inject_call(message.method, message.args, origin);
}

CallOutcome HeadlessWindow::inject_call(const std::string& method, const Json& args,
                                        const std::string& origin) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        CallOutcome outcome;
    };
    auto pending = std::make_shared<Pending>();
    inject_call_async(method, args, origin, [pending](CallOutcome outcome) {
        {
            std::lock_guard lock(pending->mutex);
            pending->outcome = std::move(outcome);
            pending->done = true;
        }
        pending->ended.notify_all();
    });
    ClockBlocked waiting(platform::clock());
    std::unique_lock lock(pending->mutex);
    pending->ended.wait(lock, [&] { return pending->done; });
    return pending->outcome;
}

// --- Toolkit --------------------------------------------------------------------

Toolkit::Toolkit(bool command_line) : command_line_(command_line) {}

std::optional<std::string> Toolkit::choose_file(const FileChoice& choice) {
    std::lock_guard lock(mutex_);
    file_choices_asked_.push_back(choice);
    return file_choice_;
}

void Toolkit::set_file_choice(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    file_choice_ = std::move(path);
}

std::vector<FileChoice> Toolkit::file_choices_asked() const {
    std::lock_guard lock(mutex_);
    return file_choices_asked_;
}

std::shared_ptr<Window> Toolkit::create_window(const WindowSpec& setup) {
    auto window = std::make_shared<HeadlessWindow>(*this, setup);
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    return window;
}

void Toolkit::queue_calls(std::vector<QueuedCall> calls, CallReport report) {
    std::lock_guard lock(mutex_);
    queued_ = std::move(calls);
    report_ = std::move(report);
}

void Toolkit::run() {
    auto main = main_window();
    if (!main) throw std::runtime_error("the event loop needs a window");
    std::vector<QueuedCall> calls;
    CallReport report;
    {
        std::lock_guard lock(mutex_);
        calls.swap(queued_);
        report = report_;
    }
    // The calls run on this thread, one after the other, as the page makes them.
    for (const auto& call : calls) {
        const auto outcome = main->call_here(call.method, call.args, main->origin());
        if (report) report(call, outcome);
    }
    if (command_line_) return;
    std::unique_lock lock(mutex_);
    closed_.wait(lock, [&] { return main->is_closed(); });
}

std::shared_ptr<HeadlessWindow> Toolkit::main_window() const {
    std::lock_guard lock(mutex_);
    return windows_.empty() ? nullptr : windows_.front();
}

std::vector<std::shared_ptr<HeadlessWindow>> Toolkit::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

void Toolkit::window_closed() {
    { std::lock_guard lock(mutex_); }
    closed_.notify_all();
}

}  // namespace platform::headless
