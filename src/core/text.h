// Text, numbers and randomness shared by the store, the automation layer and the tasks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The text without the white space at either end: ASCII blanks and controls and the
// Unicode spaces (the ideographic space a Chinese input method types among them).
std::string strip_blanks(std::string_view text);

// The offset of the first byte that does not belong to well-formed UTF-8, if any
// (overlong forms, surrogates and code points above U+10FFFF are not well formed).
std::optional<std::size_t> first_bad_utf8(std::string_view text);
// The text as a log line may show it: every byte that is not part of well-formed UTF-8,
// and every ASCII control (a line break among them), written as \xNN; the rest as it is.
std::string escaped_for_log(std::string_view text);

// A whole number from decimal text (blanks around it and a sign allowed); an ordinary
// failure otherwise.
long long to_int(std::string_view text);

// A whole number drawn uniformly from [low, high]; --seed makes the draws repeatable.
long long random_int(long long low, long long high);
void seed_random(std::uint64_t seed);

}  // namespace app
