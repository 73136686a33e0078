// Text, numbers and randomness.
#include "core/text.h"

#include <cctype>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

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

std::optional<size_t> first_bad_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        if (i + length > text.size()) return i;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return i;
        }
        i += length;
    }
    return std::nullopt;
}

std::string escaped_for_log(std::string_view text) {
    std::string shown;
    auto escape = [&](unsigned char byte) { shown += fmt::format("\\x{:02x}", byte); };
    while (!text.empty()) {
        const std::size_t good = first_bad_utf8(text).value_or(text.size());
        for (const char c : text.substr(0, good)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) escape(byte);
            else shown += c;
        }
        if (good == text.size()) break;
        escape(static_cast<unsigned char>(text[good]));
        text.remove_prefix(good + 1);
    }
    return shown;
}

}  // namespace app
