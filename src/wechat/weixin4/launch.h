// WeChat 4.x's launcher (wechat/launch.h).
#pragma once

#include <memory>

#include "wechat/launch.h"

namespace wechat::weixin4 {

std::unique_ptr<launch::Launcher> launcher();

}  // namespace wechat::weixin4
