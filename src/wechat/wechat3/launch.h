// WeChat 3.x's launcher (wechat/launch.h) and where its install records its folder.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "wechat/launch.h"

namespace wechat::wechat3 {

std::unique_ptr<launch::Launcher> launcher();

// WeChat 3.x's install folder from InstallPath of SOFTWARE\Tencent\WeChat, under
// HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER; only a folder that exists counts.
std::optional<std::string> install_folder();

}  // namespace wechat::wechat3
