// Numbers, randomness, the randomised pause and the device identifier.
#include <cctype>
#include <chrono>
#include <ctime>
#include <limits>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/common.h"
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
    platform::clock().sleep_for(static_cast<double>(pause));
}

std::string get_mac() {
    const auto path = platform::roaming_app_data() / "velk_mac.dat";
    if (!std::filesystem::exists(path)) {
        static constexpr std::string_view alphabet =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device source;  // the operating system's random source
        std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
        std::string mac;
        for (int i = 0; i < 30; ++i) mac += alphabet[pick(source)];
        std::ofstream out(path, std::ios::binary);
        if (!(out << mac) || !out.flush())
            throw std::runtime_error("cannot write the device identifier file " + path.string());
        return mac;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the device identifier file " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace app

// --- the log -------------------------------------------------------------------
// A first form: standard output only. The daily log file and the code page come with
// the log start.

#include <cstdio>

#include "app/g.h"

namespace app {

namespace {
std::mutex observer_mutex;
std::function<void(const std::string&)> log_observer;
}  // namespace

void set_log_observer(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(observer_mutex);
    log_observer = std::move(observer);
}

void log_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);  // one write: lines stay whole
    std::fflush(stdout);
    std::lock_guard lock(observer_mutex);
    if (log_observer) log_observer(std::string(text));
}

void trace(std::string_view where, const std::exception& failure) {
    std::string text = "Traceback (" + std::string(where) + "): " + failure.what() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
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

namespace {
std::string clock_time() {
    const auto now = std::chrono::system_clock::to_time_t(platform::clock().wall_time());
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
}
}  // namespace

void p(std::string_view text, std::string_view kind) {
    const std::string time = clock_time();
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

void js_from_py(std::string_view name, std::string_view value) {
    const auto& evaluate = g().evaluate_js_def;
    if (!evaluate) throw std::runtime_error("no script evaluator");
    evaluate("js_from_py(" + js_string(name) + ", " + js_string(value) + ")");
}

}  // namespace app
