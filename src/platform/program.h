#pragma once

#include <filesystem>

namespace platform {

// The folder that holds the running executable.
std::filesystem::path executable_dir();

// The user's roaming application-data folder: APPDATA when set; elsewhere than Windows
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config). Throws when
// there is none.
std::filesystem::path roaming_app_data();

}  // namespace platform
