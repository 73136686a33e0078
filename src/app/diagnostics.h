// The diagnostics file: one zip of what the self-check, the last rehearsal and the log
// saw on this machine, for the user to send us. Every personal text is masked first:
// contact names, nicknames, remarks and the texts of messages and comments become
// placeholders ("联系人1", "文本1"), and the sign-in token, the share code and the device
// identifier are left out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app::diagnostics {

// What the file holds, one line per part, for the page to show before it asks for the
// folder.
std::vector<std::string> contents();

// Whether the self-check inside looks at the real desktop (set once at start-up).
void set_real_desktop(bool real);

// Writes 微信助手诊断-YYYYMMDD-HHMMSS.zip (local time) into the folder; its path. An
// ordinary failure when the folder is not there or the file cannot be written.
std::filesystem::path save(const std::filesystem::path& folder);

// The settings that never go into the file.
inline constexpr const char* left_out_settings[] = {"wechat_token", "share_code", "mac", "wechat_nickname"};

}  // namespace app::diagnostics
