// What the log needs from the system: the default code page of the daily log file,
// text in a code page, the move of standard output to a file, writes that bypass the
// C library, and local time.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The system's default code page: an iconv name on POSIX ("UTF-8", "GB18030"), the
// ANSI code page on Windows as "CP" and its number ("CP936").
std::string system_code_page();

// UTF-8 text in the named code page; a character it cannot hold becomes one "?". Never
// fails: text it cannot convert at all comes back as it was.
std::string to_code_page(std::string_view utf8, const std::string& code_page);

// A handle on the standard output the process started with.
using OutputHandle = long long;
inline constexpr OutputHandle standard_output = 1;

// Makes the file at path, emptied first, the process's standard output, and returns a
// handle on the standard output there was before. Throws std::system_error.
OutputHandle redirect_standard_output(const std::filesystem::path& path);

// Writes the bytes whole; a write that fails is dropped (a log must not stop the program).
void write_output(OutputHandle output, std::string_view bytes);

// The broken-down local time of t.
std::tm local_time(std::time_t t);

// The id of this process.
unsigned long current_process_id();

}  // namespace platform
