// Numbers, randomness, the randomised pause and the device identifier.
#include <cctype>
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
