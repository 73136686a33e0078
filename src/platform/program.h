#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// The folder that holds the running executable.
std::filesystem::path executable_dir();

// The user's roaming application-data folder: APPDATA when set; elsewhere than Windows
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config). Throws when
// there is none.
std::filesystem::path roaming_app_data();

// Creates an empty file that only its owner may read or write, unless something is at
// the path already: true when it made one. Throws std::system_error for any other
// failure. (On Windows the user's own folders already keep others out, and the file
// takes the folder's permissions.)
bool create_private_file(const std::filesystem::path& path);

// Makes a new file at the path and writes the bytes into it, unless something is at the
// path already (a file, a folder, a FIFO, or a link, whose target is never opened):
// false then, and nothing is touched. Throws std::system_error for any other failure;
// a file it began is removed again.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
