#include "platform/json_limits.h"

#include <algorithm>

namespace platform {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size() && deepest <= limit; ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::string parser_message(const std::exception& failure) {
    std::string text = failure.what();
    if (text.rfind("[json.exception.", 0) == 0) {
        if (const auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

void check_json_nesting(std::string_view text) {
    if (json_nesting_depth(text) > max_json_depth)
        throw JsonInputError("arrays and objects are nested deeper than " + std::to_string(max_json_depth) +
                             " levels");
}

}  // namespace platform
