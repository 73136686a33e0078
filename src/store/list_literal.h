// The text form in which the page's tables keep values that are not text, and the list
// literal that reads a stored list back. The notation is Python's repr of lists and
// dicts, so that records written by earlier versions of the program read the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge.h"

namespace store::list_literal {

using platform::Json;

// A value as a list element: a text between quotes with its escapes, a number in its
// shortest round-trip form, True/False/None, lists and objects nested. Throws
// std::invalid_argument for text that is not UTF-8 and for numbers that are not finite.
std::string write(const Json& value);

// The text form that update binds: a text as itself, anything else as write() gives it.
std::string text_form(const Json& value);

// The list that a text holds when it is exactly one list literal (blanks and line ends
// around it allowed); nothing for any other text. Never throws.
std::optional<Json> read(std::string_view text);

// The deepest nesting of lists and objects that read() accepts.
inline constexpr int max_depth = 200;

// A text that reads as a list literal becomes that list; every other value stays (moved
// through, not copied, when the caller hands it over).
Json convert_to_list_if_needed(Json value);

}  // namespace store::list_literal
