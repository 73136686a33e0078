// The configuration file config.ini at the program root: its System section.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app::config {

// A missing or malformed config.ini; a fatal start-up error. what() is one line that
// names the cause.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Section = std::map<std::string, std::string>;  // lower-case key -> value

// Reads config.ini in the program root and returns its System section.
Section read();
// The same for a given file.
Section read_file(const std::filesystem::path& path);
// The System section of an INI text. Lines are settings ("key = value" or
// "key: value"), section headers ("[name]", case-sensitive), full-line comments
// ("#" or ";" first), blank lines, or indented continuations of the value above.
Section parse(std::string_view text);

}  // namespace app::config
