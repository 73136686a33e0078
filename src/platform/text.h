// Small text helpers that every layer uses.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text with the ASCII letters A to Z in lower case and every other byte as it was,
// whatever the C library's locale, so UTF-8 text stays whole: for the names that Windows
// compares without regard to letter case (images, files, registry keys) and for web
// address schemes and hosts.
inline std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (auto& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// The last part of a path, after its last "\\" or "/": the paths the desktop reports
// are Windows paths, whatever system the program runs on.
inline std::string_view file_name_of(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
