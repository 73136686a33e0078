#include "wechat/helper.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/g.h"

namespace wechat {

// --- Moments nickname filter ---

namespace {

// The characters that separate the entries of a nickname list: the comma, the
// semicolon and their full-width forms.
constexpr std::string_view nickname_separators[] = {",", ";", "，", "；"};

size_t separator_at(std::string_view text, size_t at) {
    for (auto separator : nickname_separators)
        if (text.substr(at, separator.size()) == separator) return separator.size();
    return 0;
}

// The white space trimmed from an entry: ASCII blanks and controls, and the Unicode
// spaces a Chinese input method types (the ideographic space among them).
constexpr std::string_view unicode_spaces[] = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

size_t space_prefix(std::string_view text) {
    if (text.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(text.front());
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) return 1;
    for (auto space : unicode_spaces)
        if (text.starts_with(space)) return space.size();
    return 0;
}

size_t space_suffix(std::string_view text) {
    if (text.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(text.back());
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) return 1;
    for (auto space : unicode_spaces)
        if (text.ends_with(space)) return space.size();
    return 0;
}

std::string trimmed(std::string_view text) {
    while (size_t n = space_prefix(text)) text.remove_prefix(n);
    while (size_t n = space_suffix(text)) text.remove_suffix(n);
    return std::string(text);
}

// The entries of a nickname list: separators that stand together count as one, empty
// pieces are dropped, and each piece left is trimmed (a blank piece stays, empty).
std::vector<std::string> nickname_entries(std::string_view list) {
    std::vector<std::string> entries;
    std::string_view piece;
    size_t start = 0;
    for (size_t at = 0; at <= list.size();) {
        const size_t separator = at < list.size() ? separator_at(list, at) : 1;
        if (separator == 0) {
            ++at;
            continue;
        }
        piece = list.substr(start, at - start);
        if (!piece.empty()) entries.push_back(trimmed(piece));
        at += separator;
        start = at;
    }
    return entries;
}

bool contains_any(const std::string& nickname, const std::vector<std::string>& entries) {
    for (const auto& entry : entries)
        if (nickname.find(entry) != std::string::npos) return true;
    return false;
}

}  // namespace

bool nickname_mode(const std::string& nickname) {
    switch (app::setting_int("moment_nickname_mode")) {
        case 0:
            return true;
        case 1:
            return contains_any(nickname, nickname_entries(app::setting("moment_nickname_in")));
        case 2:
            return !contains_any(nickname, nickname_entries(app::setting("moment_nickname_out")));
        default:
            return false;
    }
}

}  // namespace wechat
