// The account sign-in window.
#pragma once

#include <functional>

#include "platform/bridge.h"

namespace signin::frm_wechat_login {

// Opens the sign-in window (closing one that is open). on_record is the host API
// object's wechat_login_sucess, which the window's bridge calls with the sign-in record.
void open_wechat_login(std::function<void(const platform::Json&)> on_record);
// Stores a sign-in record and hands it to the main page's login_sucess.
void wechat_login_sucess(const platform::Json& user_info);
// Clears the stored sign-in and reads a new settings snapshot.
void login_out();

}  // namespace signin::frm_wechat_login
