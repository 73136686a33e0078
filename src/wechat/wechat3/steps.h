// The steps of WeChat 3.x (WeChat.exe, main window WeChatMainWndForPC): its contacts view
// and its Moments window as the tasks were first written for them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "wechat/steps.h"

namespace wechat::wechat3 {

std::unique_ptr<steps::ContactSteps> contact_steps();
std::unique_ptr<steps::MomentSteps> moment_steps();
// The nickname the main window's avatar shows (see steps::signed_in_nickname).
std::optional<std::string> signed_in_nickname();

}  // namespace wechat::wechat3
