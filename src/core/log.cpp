// The log is standard output. In production the log start moves standard output to the
// day's log file, written in the system's code page; the standard output the process
// started with is kept for the lines that must still reach it.
#include "core/log.h"

#include <atomic>
#include <deque>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "core/g.h"
#include "core/root.h"
#include "platform/log_output.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace app {

namespace {

struct LogState {
    std::atomic<bool> in_file{false};
    std::string code_page;  // the file's code page, set before in_file
    platform::OutputHandle first_stdout = platform::standard_output;  // once moved: a copy
    std::mutex observer_mutex;
    std::function<void(const std::string&)> observer;
    // The newest lines, for the diagnostics file.
    std::mutex recent_mutex;
    std::deque<std::string> recent;
};

LogState& log_state() {
    static LogState* state = new LogState();  // outlives every thread that may log
    return *state;
}

void notify_observer(std::string_view text) {
    auto& state = log_state();
    std::lock_guard lock(state.observer_mutex);
    if (state.observer) state.observer(std::string(text));
}

std::string local_date_time(const char* format) {
    const auto now = std::chrono::system_clock::to_time_t(platform::clock().wall_time());
    const std::tm local = platform::local_time(now);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

}  // namespace

std::string convert_text(std::string_view utf8, const char* codeset) {
    return platform::to_code_page(utf8, codeset);
}

void set_log_observer(std::function<void(const std::string&)> observer) {
    auto& state = log_state();
    std::lock_guard lock(state.observer_mutex);
    state.observer = std::move(observer);
}

void log_line(std::string_view text) {
    auto& state = log_state();
    std::string line(text);
    line += '\n';
    if (state.in_file) line = platform::to_code_page(line, state.code_page);
    std::fwrite(line.data(), 1, line.size(), stdout);  // one write: lines stay whole
    std::fflush(stdout);
    {
        std::lock_guard lock(state.recent_mutex);
        state.recent.emplace_back(text);
        if (state.recent.size() > kept_log_lines) state.recent.pop_front();
    }
    notify_observer(text);
}

std::vector<std::string> recent_log_lines() {
    auto& state = log_state();
    std::lock_guard lock(state.recent_mutex);
    return {state.recent.begin(), state.recent.end()};
}

void first_stdout_line(std::string_view text) {
    auto& state = log_state();
    if (!state.in_file) {
        log_line(text);
        return;
    }
    std::string line(text);
    line += '\n';
    platform::write_output(state.first_stdout, line);
}

void trace(std::string_view where, const std::exception& failure) {
    // In the log, beside the line that reported the failure: the day's log file then
    // shows why a task ended.
    log_line("Traceback (" + std::string(where) + "): " + failure.what());
}

void trace_current(std::string_view where) {
    try {
        throw;
    } catch (const std::exception& failure) {
        trace(where, failure);
    } catch (...) {
    }
}

void print_log() {
    log_line("请注意开了梯子会加载不正常!");
    if (test_env() == "test") return;
    auto& state = log_state();
    try {
        const auto folder = g().root_path / "log";
        std::filesystem::create_directories(folder);
        const auto path = folder / (local_date_time("%Y-%m-%d") + ".log");
        std::fflush(stdout);
        const auto first = platform::redirect_standard_output(path);
        state.code_page = platform::system_code_page();
        state.first_stdout = first;
        state.in_file = true;
    } catch (const std::exception& failure) {
        log_line(std::string("Failed to open log files: ") + failure.what());
    }
}

void print_from_page(std::string_view str1, std::string_view str2, std::string_view str3,
                     std::string_view str4) {
    std::string line = "[from js]";
    for (const auto part : {str1, str2, str3, str4}) {
        line += ' ';
        line += part;
    }
    log_line(line);
}

std::string js_string(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else if (c == 0xE2 && i + 2 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // U+2028 and U+2029 end a line inside a script string.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

void p(std::string_view text, std::string_view kind) {
    const std::string time = local_date_time("%H:%M:%S");
    log_line(time + " " + std::string(text) + " " + std::string(kind));
    try {
        const auto& evaluate = g().evaluate_js_def;
        if (!evaluate) throw std::runtime_error("no script evaluator");
        evaluate("write_history(" + js_string(time + " : " + std::string(text)) + ", " +
                 js_string(kind) + ")");
    } catch (...) {
        log_line("前端打印函数出错了");
    }
}

namespace {
// The page function js_from_py with its second argument already a script literal.
void signal_page(std::string_view name, const std::string& value_literal) {
    const auto& evaluate = g().evaluate_js_def;
    if (!evaluate) throw std::runtime_error("no script evaluator");
    evaluate("js_from_py(" + js_string(name) + ", " + value_literal + ")");
}
}  // namespace

void js_from_py(std::string_view name, std::string_view value) { signal_page(name, js_string(value)); }

void js_from_py_json(std::string_view name, const nlohmann::json& value) {
    // JSON in its pure ASCII form: no text in it can end the script's line or string.
    signal_page(name, value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

}  // namespace app
