#include "signin/frm_wechat_login.h"

#include <stdexcept>

namespace signin::frm_wechat_login {

namespace {
[[noreturn]] void unavailable() { throw std::runtime_error("sign-in is not available yet"); }
}  // namespace

void open_wechat_login(std::function<void(const platform::Json&)>) { unavailable(); }
void wechat_login_sucess(const platform::Json&) { unavailable(); }
void login_out() { unavailable(); }

}  // namespace signin::frm_wechat_login
