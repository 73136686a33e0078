// The account sign-in window: WeChat's QR sign-in page for the service's WeChat
// application, in a small frameless window. After the scan WeChat sends the window on
// to the account server, whose page hands the sign-in record to the window's bridge.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge.h"
#include "platform/window_toolkit.h"

namespace signin::frm_wechat_login {

// The origin of WeChat's QR sign-in page for websites.
inline constexpr const char* wechat_qr_origin = "https://open.weixin.qq.com";

// The one sign-in window, or none; read and replaced in single indivisible steps. Once
// closed it goes on naming the closed window until the next opening.
std::atomic<std::shared_ptr<platform::Window>>& window_wechat_login();

// The bridge object of one sign-in window: the only methods that pages shown in the
// window can reach. A sign-in record is taken only from a page of the account
// server's origin; close may be called by any page the window shows.
class login final : public platform::BridgeObject {
public:
    using OnRecord = std::function<void(const platform::Json&)>;
    // on_record: wechat_login_sucess of the host API object that opens the window.
    login(OnRecord on_record, std::string account_server_origin);

    // The window this object serves; set once, right after the window is created.
    void attach(const std::shared_ptr<platform::Window>& window);

    std::vector<std::string> method_names() const override;
    platform::Json call(const std::string& method, const platform::Json& args,
                        const platform::CallContext& context) override;

    // Closes the sign-in window; changes no setting.
    void close();
    // Stores the record through on_record, then closes the window. A record from
    // another origin, or one that cannot be stored, fails and leaves the window open.
    void wechat_login_result(const platform::Json& user_info, const platform::CallContext& context);

private:
    OnRecord on_record_;
    std::string account_server_origin_;
    std::atomic<std::weak_ptr<platform::Window>> window_;
};

// The redirect address and the sign-in address, built from the device identifier, the
// software mark, the account server and the application id, inserted as they are.
std::string redirect_address(const std::string& account_server, const std::string& mac,
                             const std::string& software);
std::string sign_in_address(const std::string& appid, const std::string& redirect_uri);

// The sign-in window's page script (WindowSpec::page_script): it appends the close
// control to every page the window shows, once, and "连接中…" until that page has loaded.
std::string close_control_script();
// The page the sign-in window shows when the sign-in address cannot be reached: what
// happened, in the user's words, and a button that tries the address again. Its top
// right corner stays free for the close control.
std::string offline_page(const std::string& sign_in_address);
inline constexpr const char* offline_text = "无法连接微信登录服务，请检查网络";

// The origin ("scheme://host[:port]", lower case, default port left out) of an
// address; the empty text when the address has no scheme and host.
std::string origin_of(const std::string& address);

// Opens the sign-in window (closing one that is open). on_record is the host API
// object's wechat_login_sucess, which the window's bridge calls with the sign-in record.
void open_wechat_login(std::function<void(const platform::Json&)> on_record);
// Stores a sign-in record and hands it to the main page's login_sucess.
void wechat_login_sucess(const platform::Json& user_info);
// Clears the stored sign-in and reads a new settings snapshot.
void login_out();

}  // namespace signin::frm_wechat_login
