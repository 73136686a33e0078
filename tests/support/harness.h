// A whole program on the simulated desktop for task tests: a fresh program root and
// working directory, the virtual clock, the simulated desktop from a scenario, the
// headless window toolkit, and the host API object built as at start-up.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge.h"
#include "platform/clock.h"
#include "platform/sim/desktop.h"

namespace testing_support {

struct StatusLine {
    std::string text;
    std::string kind;
    bool operator==(const StatusLine&) const = default;
};

// Shown as written in a failure's message, not as escaped bytes.
inline void PrintTo(const StatusLine& line, std::ostream* out) { *out << "{" << line.text << " | " << line.kind << "}"; }

// A task's closing line as status_lines gives it: "2 个微信: 点赞 4, 评论 4, 消息 0".
StatusLine summary_line(int instances, int likes, int comments, int messages);

class Harness {
public:
    // scenario: a scenario document as --sim-scenario reads it; null for the built-in one.
    // The random choices (delays, templates) are seeded alike in every harness.
    // root_files: files written into the program root before start-up, by name.
    explicit Harness(const nlohmann::json& scenario = nullptr,
                     const std::map<std::string, std::string>& root_files = {});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Calls a host API method as the page would and waits until the call has ended.
    platform::CallOutcome call(const std::string& method,
                               const nlohmann::json& args = nlohmann::json::array());
    // A call that runs while the test goes on: its worker takes part in virtual time
    // from the start, and wait() gives its outcome once it has ended.
    class RunningCall {
    public:
        platform::CallOutcome wait();
        bool ended();

    private:
        friend class Harness;
        std::mutex mutex_;
        std::condition_variable changed_;
        std::optional<platform::CallOutcome> outcome_;
    };
    std::shared_ptr<RunningCall> start_call(const std::string& method,
                                            const nlohmann::json& args = nlohmann::json::array());

    // Writes a setting to the store, as the page's update_dict does.
    void set_setting(const std::string& key, const std::string& value);
    // A setting's value as stored now (not the snapshot).
    std::string stored_setting(const std::string& key);

    // The status lines that reached the page's write_history, in order (time cut off; a
    // task's summary line without its ", 用时 MM:SS", see summary_line).
    std::vector<StatusLine> status_lines() const;
    // Every log line, in order (status lines as the log writes them included).
    std::vector<std::string> log_lines() const;
    // Runs `action` once, right after the first log line (status lines included) that
    // contains `text`, on the thread that writes it: a fault at a defined point of a task.
    void when_logged(std::string text, std::function<void()> action);

    // The page signals sent with js_from_py, as "name:value" (a value that is not text
    // in its JSON form).
    std::vector<std::string> signals() const;
    // The task states the page was told, as "task:state", in order.
    std::vector<std::string> task_states() const;
    // Every script run in the main window's page.
    std::vector<std::string> scripts() const;

    // Ends a stop watcher that a run left waiting, quietly, and waits until its thread
    // has ended, so that the next harness in the same process gets a watcher of its own
    // on its own desktop. The destructor does it too.
    void release_stop_watcher();

    platform::sim::Desktop& desktop();
    platform::VirtualClock& clock();
    nlohmann::json report();
    const std::filesystem::path& root() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // kept alive for the process: detached threads may use it
};

}  // namespace testing_support
