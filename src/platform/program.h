#pragma once

#include <filesystem>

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

}  // namespace platform
