#include "harness.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include <unistd.h>

#include "app/main.h"
#include "core/g.h"
#include "core/log.h"
#include "core/root.h"
#include "core/text.h"
#include "platform/headless/toolkit.h"
#include "platform/posix/own_processes.h"
#include "platform/services.h"
#include "platform/sim/wechat.h"
#include "store/db_dict.h"
#include "wechat/helper.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Every harness of the process, kept until it ends: detached workers and stop watchers
// may still reach the clock, the desktop or the windows after a test has finished.
std::vector<std::shared_ptr<void>>& kept_alive() {
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    return *kept;
}

fs::path fresh_temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "wxharness-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

// The arguments of a page-function call script "name(a, b)" as JSON values; null when
// the script calls another function.
nlohmann::json call_arguments(const std::string& script, const std::string& function) {
    const std::string opening = function + "(";
    if (script.rfind(opening, 0) != 0 || script.back() != ')') return nullptr;
    const auto inner = script.substr(opening.size(), script.size() - opening.size() - 1);
    return nlohmann::json::parse("[" + inner + "]");
}

}  // namespace

struct Harness::Impl {
    fs::path temp;
    fs::path root;
    fs::path work;
    fs::path previous_cwd;
    platform::VirtualClock clock;
    platform::sim::Desktop desktop{clock};
    platform::headless::Toolkit toolkit;
    std::shared_ptr<app::Api> api;
    struct Trigger {
        std::string text;
        std::function<void()> action;
    };
    mutable std::mutex log_mutex;
    std::vector<std::string> log;
    std::vector<Trigger> triggers;

    void take_line(const std::string& line) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(log_mutex);
            log.push_back(line);
            std::erase_if(triggers, [&](Trigger& trigger) {
                if (line.find(trigger.text) == std::string::npos) return false;
                due.push_back(std::move(trigger.action));
                return true;
            });
        }
        for (const auto& action : due) action();
    }

    std::shared_ptr<platform::headless::HeadlessWindow> main_window() const {
        return toolkit.main_window();
    }
};

Harness::Harness(const nlohmann::json& scenario, const std::map<std::string, std::string>& root_files)
    : impl_(std::make_shared<Impl>()) {
    kept_alive().push_back(impl_);
    auto& impl = *impl_;
    impl.temp = fresh_temp_folder();
    impl.root = impl.temp / "root";
    impl.work = impl.temp / "work";
    fs::create_directories(impl.root / "ui");
    fs::create_directories(impl.root / "resources");
    fs::create_directories(impl.work);
    fs::create_directories(impl.temp / "appdata");
    const fs::path source = WX_SOURCE_DIR;
    fs::copy_file(source / "config.ini", impl.root / "config.ini");
    for (const char* name : {"h_index.html", "h_cover.html", "h_self.html", "h_common.html"})
        fs::copy_file(source / "ui" / name, impl.root / "ui" / name);
    for (const auto& [name, text] : root_files) std::ofstream(impl.root / name, std::ios::binary) << text;
    impl.previous_cwd = fs::current_path();
    fs::current_path(impl.work);
    ::setenv("APPDATA", (impl.temp / "appdata").c_str(), 1);

    app::reset_globals();
    app::override_root_path(impl.root);
    app::seed_random(1);
    app::set_log_observer([&impl](const std::string& line) { impl.take_line(line); });
    platform::services() = platform::Services{};
    auto& services = platform::services();
    services.clock = &impl.clock;
    platform::sim::build_desktop(impl.desktop, scenario.is_null()
                                                   ? platform::sim::builtin_scenario()
                                                   : platform::sim::parse_scenario(scenario));
    impl.desktop.install();
    services.own_clipboard = &impl.desktop.clipboard();
    services.own_processes = &platform::posix::own_processes();
    services.toolkit = &impl.toolkit;
    impl.api = app::start_up();
}

void Harness::release_stop_watcher() {
    app::g().running = false;
    // The watcher hears only the key the settings chose.
    if (wechat::stop_watcher_waiting()) desktop().schedule_key(clock().now(), wechat::chosen_stop_key());
    // Until the watcher's thread has ended, also one still bringing the windows back after
    // a press: it reads the process's services, which the next harness replaces.
    for (int i = 0; i < 1000 && wechat::stop_watcher_running(); ++i) clock().sleep_for(1);
}

Harness::~Harness() {
    release_stop_watcher();
    // Threads of this run that are still going find the page closed from now on.
    if (auto window = impl_->main_window()) window->destroy();
    app::set_log_observer(nullptr);
    std::error_code ignored;
    fs::current_path(impl_->previous_cwd, ignored);
}

platform::CallOutcome Harness::call(const std::string& method, const nlohmann::json& args) {
    return impl_->main_window()->inject_call(method, platform::Json(args), app::own_page_origin);
}

platform::CallOutcome Harness::RunningCall::wait() {
    {
        // Ended already: no blocked wait, which would let virtual time move on.
        std::lock_guard lock(mutex_);
        if (outcome_) return *outcome_;
    }
    platform::ClockBlocked waiting(platform::clock());
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return outcome_.has_value(); });
    return *outcome_;
}

bool Harness::RunningCall::ended() {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
}

std::shared_ptr<Harness::RunningCall> Harness::start_call(const std::string& method,
                                                          const nlohmann::json& args) {
    auto call = std::make_shared<RunningCall>();
    impl_->main_window()->inject_call_async(method, platform::Json(args), app::own_page_origin,
                                            [call](platform::CallOutcome outcome) {
                                                std::lock_guard lock(call->mutex_);
                                                call->outcome_ = std::move(outcome);
                                                call->changed_.notify_all();
                                            });
    return call;
}

void Harness::set_setting(const std::string& key, const std::string& value) {
    store::db_dict::update(key, value);
}

std::string Harness::stored_setting(const std::string& key) {
    const auto stored = store::db_dict::select();
    if (!stored) throw std::runtime_error("the settings cannot be read");
    return stored->at(key);
}

StatusLine summary_line(int instances, int likes, int comments, int messages) {
    return {std::to_string(instances) + " 个微信: 点赞 " + std::to_string(likes) + ", 评论 " + std::to_string(comments) +
                ", 消息 " + std::to_string(messages),
            "w"};
}

std::vector<StatusLine> Harness::status_lines() const {
    std::vector<StatusLine> lines;
    for (const auto& script : scripts()) {
        const auto args = call_arguments(script, "write_history");
        if (args.is_null()) continue;
        const auto text = args.at(0).get<std::string>();
        // "HH:MM:SS : text"
        std::string body = text.size() >= 11 ? text.substr(11) : text;
        // A task's summary line without its duration (its own tests read it whole, in the
        // log): the lines before it say how long the task took.
        if (const auto took = body.find(", 用时 "); took != std::string::npos && body.find(" 个微信: ") != std::string::npos)
            body.erase(took);
        lines.push_back({std::move(body), args.at(1).get<std::string>()});
    }
    return lines;
}

std::vector<std::string> Harness::log_lines() const {
    std::lock_guard lock(impl_->log_mutex);
    return impl_->log;
}

void Harness::when_logged(std::string text, std::function<void()> action) {
    std::lock_guard lock(impl_->log_mutex);
    impl_->triggers.push_back({std::move(text), std::move(action)});
}

std::vector<std::string> Harness::signals() const {
    std::vector<std::string> found;
    for (const auto& script : scripts()) {
        const auto args = call_arguments(script, "js_from_py");
        if (args.is_null()) continue;
        const auto& value = args.at(1);
        found.push_back(args.at(0).get<std::string>() + ":" +
                        (value.is_string() ? value.get<std::string>() : value.dump()));
    }
    return found;
}

std::vector<std::string> Harness::task_states() const {
    std::vector<std::string> found;
    for (const auto& script : scripts()) {
        const auto args = call_arguments(script, "js_from_py");
        if (args.is_null() || args.at(0) != "task_state") continue;
        found.push_back(args.at(1).at("task").get<std::string>() + ":" +
                        args.at(1).at("state").get<std::string>());
    }
    return found;
}

std::vector<std::string> Harness::scripts() const { return impl_->main_window()->scripts(); }

platform::sim::Desktop& Harness::desktop() { return impl_->desktop; }

platform::VirtualClock& Harness::clock() { return impl_->clock; }

nlohmann::json Harness::report() { return impl_->desktop.report(); }

const std::filesystem::path& Harness::root() const { return impl_->root; }

}  // namespace testing_support
