// Numbers, randomness, the randomised pause and the device identifier.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <limits>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/common.h"
#include "app/g.h"
#include "platform/log_output.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "platform/services.h"

namespace app {

namespace {

std::mutex random_mutex;
std::mt19937_64& random_engine() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

}  // namespace

namespace {

// White space at the ends of a text: ASCII blanks and controls, and the Unicode
// spaces a Chinese input method types (the ideographic space among them).
constexpr std::string_view unicode_spaces[] = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

size_t space_prefix(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(static_cast<unsigned char>(text.front()))) return 1;
    for (auto space : unicode_spaces)
        if (text.starts_with(space)) return space.size();
    return 0;
}

size_t space_suffix(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(static_cast<unsigned char>(text.back()))) return 1;
    for (auto space : unicode_spaces)
        if (text.ends_with(space)) return space.size();
    return 0;
}

}  // namespace

std::string strip_blanks(std::string_view text) {
    while (size_t n = space_prefix(text)) text.remove_prefix(n);
    while (size_t n = space_suffix(text)) text.remove_suffix(n);
    return std::string(text);
}

long long to_int(std::string_view text) {
    auto fail = [&] {
        return std::invalid_argument("invalid literal for int() with base 10: '" + std::string(text) +
                                     "'");
    };
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    size_t i = begin;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == end) throw fail();
    long long value = 0;
    for (; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) throw fail();
        if (value > (std::numeric_limits<long long>::max() - 9) / 10) throw fail();
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

long long random_int(long long low, long long high) {
    std::lock_guard lock(random_mutex);
    return std::uniform_int_distribution<long long>(low, high)(random_engine());
}

void seed_random(std::uint64_t seed) {
    std::lock_guard lock(random_mutex);
    random_engine().seed(seed);
}

void delay(std::string_view seconds_text) { delay(to_int(seconds_text)); }

void delay(long long seconds) {
    long long pause = random_int(seconds - 2, seconds + 2);
    if (pause <= 0) pause = 1;
    stoppable_sleep(static_cast<double>(pause));
}

void stoppable_sleep(double seconds) {
    platform::clock().sleep_for(seconds, [] { return g().stop_requested.load(); });
}

namespace {

constexpr size_t identifier_length = 30;

// What a program made, or a user put in by hand: letters and digits, nothing else.
bool is_identifier(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The identifier in the file; none when the file is missing, empty or malformed.
std::optional<std::string> stored_identifier(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (!is_identifier(text.str())) return std::nullopt;
    return text.str();
}

std::string new_identifier() {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;  // the operating system's random source
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string mac;
    for (size_t i = 0; i < identifier_length; ++i) mac += alphabet[pick(source)];
    return mac;
}

// Puts the identifier in place whole: written to a file of its own (readable by the
// user only) and then moved onto the path, so that no reader ever finds it part-written
// and a failed write leaves nothing behind. A file that appeared meanwhile wins when
// it holds an identifier: true when the new one went in.
bool put_identifier(const std::filesystem::path& path, const std::string& mac) {
    namespace fs = std::filesystem;
    fs::create_directories(path.parent_path());  // a fresh system may have no such folder yet
    fs::path temporary = path;
    temporary += ".new-" + std::to_string(platform::current_process_id()) + "-" + new_identifier().substr(0, 8);
    platform::create_private_file(temporary);
    struct Remove {
        const fs::path& file;
        ~Remove() {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    } remove_temporary{temporary};
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << mac) || !out.flush()) throw std::runtime_error("the write failed");
    }
    // A link takes the place only while it is free; a malformed file is replaced.
    std::error_code linked;
    fs::create_hard_link(temporary, path, linked);
    if (!linked) return true;
    if (stored_identifier(path)) return false;
    fs::rename(temporary, path);
    return true;
}

}  // namespace

std::string get_mac() {
    const auto path = platform::roaming_app_data() / "velk_mac.dat";
    if (auto stored = stored_identifier(path)) return *stored;
    const std::string mac = new_identifier();
    try {
        if (put_identifier(path, mac)) return mac;
    } catch (const std::exception& failure) {
        throw std::runtime_error("cannot write the device identifier file " + platform::utf8_text(path) + ": " + failure.what());
    }
    if (auto stored = stored_identifier(path)) return *stored;
    throw std::runtime_error("cannot read the device identifier file " + platform::utf8_text(path));
}

}  // namespace app

// --- the log -------------------------------------------------------------------
// The log is standard output. In production the log start moves standard output to the
// day's log file, written in the system's code page; the standard output the process
// started with is kept for the lines that must still reach it.

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/g.h"
#include "platform/log_output.h"

namespace app {

namespace {

struct LogState {
    std::atomic<bool> in_file{false};
    std::string code_page;  // the file's code page, set before in_file
    platform::OutputHandle first_stdout = platform::standard_output;  // once moved: a copy
    std::mutex observer_mutex;
    std::function<void(const std::string&)> observer;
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
    notify_observer(text);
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

// --- program root and environment --------------------------------------------------

namespace {
std::mutex root_override_mutex;
std::optional<std::filesystem::path> root_override;
}  // namespace

std::filesystem::path get_root_path() {
    {
        std::lock_guard lock(root_override_mutex);
        if (root_override) return *root_override;
    }
    auto folder = platform::executable_dir();
    if (folder.filename() == "lib") return folder.parent_path();
    return folder;
}

void override_root_path(std::filesystem::path root) {
    std::lock_guard lock(root_override_mutex);
    root_override = std::move(root);
}

std::string test_env() {
    // Compared as UTF-8: a path's narrow form on Windows is the ANSI code page.
    return g().root_path.u8string().find(u8"Quenmark") != std::u8string::npos ? "production" : "test";
}

// --- page assembly -------------------------------------------------------------------

namespace {

std::string read_fragment(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the page fragment " + platform::utf8_text(path));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read the page fragment " + platform::utf8_text(path));
    return text.str();
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view by) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + by.size()))
        text.replace(at, placeholder.size(), by);
}

// Unix time now, always later than the last stamp taken, so that two assemblies never
// share a stamp.
double unique_unix_time() {
    static std::mutex mutex;
    static double last = 0;
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex);
    last = now > last ? now : std::nextafter(last, std::numeric_limits<double>::infinity());
    return last;
}

}  // namespace

std::string version_stamp(double unix_time) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, unix_time, std::chars_format::fixed);
    std::string stamp(buffer, result.ptr);
    if (stamp.find('.') == std::string::npos) stamp += ".0";
    return stamp;
}

void load_html() {
    const auto ui = g().root_path / "ui";
    const auto index = ui / "index.html";
    if (test_env() == "production" && std::filesystem::exists(index)) return;
    std::string page = read_fragment(ui / "h_index.html");
    const std::string cover = read_fragment(ui / "h_cover.html");
    const std::string self = read_fragment(ui / "h_self.html");
    const std::string common = read_fragment(ui / "h_common.html");
    replace_all(page, "<cover/>", cover);
    replace_all(page, "<self/>", self);
    replace_all(page, "<common/>", common);
    replace_all(page, "__file_version__", version_stamp(unique_unix_time()));
    // Written beside and then moved over, so that a failed write never leaves half a page;
    // each assembly has a partial file of its own, since two may run at once.
    static std::atomic<unsigned> assemblies{0};
    const auto partial = ui / ("index.html." + std::to_string(platform::current_process_id()) + "-" +
                               std::to_string(++assemblies) + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!(out << page) || !out.flush())
            throw std::runtime_error("cannot write the page " + platform::utf8_text(partial));
    }
    std::error_code error;
    std::filesystem::rename(partial, index, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw std::runtime_error("cannot write the page " + platform::utf8_text(index));
    }
}

// --- runtime installer -----------------------------------------------------------------

void install_edge() {
    const auto installer = g().root_path / "resources" / "MicrosoftEdgeWebview2Setup.exe";
    if (!std::filesystem::is_regular_file(installer))
        throw std::runtime_error("the WebView2 runtime installer is missing: " + platform::utf8_text(installer));
    auto* processes = platform::services().own_processes;
    if (!processes) throw std::runtime_error("this system cannot start the runtime installer");
    const int exit_code = processes->start_and_wait(platform::utf8_text(installer));
    log_line(exit_code == 0 ? "安装成功" : "安装失败");
}

}  // namespace app
