// The status log and the page's signals: every room of the program writes its lines here.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

// A plain log line: to the log only (standard output, or the daily log file).
void log_line(std::string_view text);
// The newest log lines of this process, oldest first (at most kept_log_lines).
inline constexpr size_t kept_log_lines = 1000;
std::vector<std::string> recent_log_lines();
// A diagnostic trace of a caught failure, "Traceback (WHERE): WHY": to the log, so that
// the day's log file shows why a task ended.
void trace(std::string_view where, const std::exception& failure);
// The trace of the failure being handled; call it inside a catch block. The task abort,
// which is no std::exception, has none.
void trace_current(std::string_view where);
// A status line: to the log, then to the page's write_history. Kinds "n", "i", "w", "e".
void p(std::string_view text, std::string_view kind = "n");
// A signal to the page; a failure of the page call reaches the caller.
void js_from_py(std::string_view name, std::string_view value = "");
// The same with a JSON value as its second argument (an object for task_state).
void js_from_py_json(std::string_view name, const nlohmann::json& value);
// The log start: in production the log moves to log/YYYY-MM-DD.log under the root.
void print_log();
// A script string literal in JSON form that reaches the page unchanged (quotes,
// backslash, control characters, U+2028 and U+2029 escaped).
std::string js_string(std::string_view text);
// Sees every log line as it is written (tests and the command line).
void set_log_observer(std::function<void(const std::string&)> observer);
// A line to the standard output the process started with, also after the log has
// moved to the daily log file (the command line's results).
void first_stdout_line(std::string_view text);
// The host API print: "[from js]" and the four texts, each after one space.
void print_from_page(std::string_view str1 = "", std::string_view str2 = "",
                     std::string_view str3 = "", std::string_view str4 = "");
// UTF-8 text in another code page (an iconv name on POSIX, "CP" and the number on
// Windows); what it cannot hold becomes "?". Never fails: text it cannot convert at all
// comes back as it was.
std::string convert_text(std::string_view utf8, const char* codeset);

}  // namespace app
