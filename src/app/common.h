// The status log, shared helpers and the device identifier.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app {

// --- the log ---
// A plain log line: to the log only (standard output, or the daily log file).
void log_line(std::string_view text);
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

// --- program root and environment ---
// The executable's folder, or its parent when that folder is the library sub-folder
// "lib" of an installed program.
std::filesystem::path get_root_path();
// Makes get_root_path() return this folder (tests: a program root of their own).
void override_root_path(std::filesystem::path root);
// "production" when the program root's path contains "Quenmark", else "test".
std::string test_env();

// --- page and runtime installer ---
// Assembles ui/index.html from its four fragments (in production only when missing).
void load_html();
// The version stamp for a Unix time: shortest round-trip decimal, at least one digit
// after the point.
std::string version_stamp(double unix_time);
// Runs resources/MicrosoftEdgeWebview2Setup.exe and waits for it; logs the outcome.
void install_edge();

// --- text ---
// The text without the white space at either end: ASCII blanks and controls and the
// Unicode spaces (the ideographic space a Chinese input method types among them).
std::string strip_blanks(std::string_view text);

// --- numbers and randomness ---
// A whole number from decimal text (blanks around it and a sign allowed); an ordinary
// failure otherwise.
long long to_int(std::string_view text);
// A whole number drawn uniformly from [low, high]; --seed makes the draws repeatable.
long long random_int(long long low, long long high);
void seed_random(std::uint64_t seed);
// Sleeps t seconds spread at random by two seconds either way, at least 1. A stop of
// the task under way ends the pause at once (see stoppable_sleep).
void delay(std::string_view seconds_text);
void delay(long long seconds);
// A pause that a stop ends at once (stop_requested), so the task's next stop check
// ends it; without a stop it is a plain sleep.
void stoppable_sleep(double seconds);

// --- device identifier ---
// 30 letters and digits kept in velk_mac.dat in the roaming application-data folder.
std::string get_mac();

}  // namespace app
