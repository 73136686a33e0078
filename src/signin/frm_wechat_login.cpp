#include "signin/frm_wechat_login.h"

#include <cctype>
#include <stdexcept>
#include <thread>

#include "core/g.h"
#include "core/log.h"
#include "platform/secret.h"
#include "platform/services.h"
#include "platform/text.h"
#include "store/db_dict.h"

namespace signin::frm_wechat_login {

using platform::Json;

namespace {

// The settings a sign-in writes, with the record's field each one comes from, in the
// order they are written.
struct StoredField {
    const char* setting;
    const char* field;
};
constexpr StoredField stored_fields[] = {
    {"wechat_token", "token"},
    {"wechat_nickname", "nickname"},
    {"share_code", "share_code"},
};

// A deployment setting of config.ini's System section; missing or empty fails.
const std::string& config_value(const std::string& key) {
    const auto& config = app::g().config_ini;
    const auto it = config.find(key);
    if (it == config.end() || it->second.empty())
        throw std::runtime_error("config.ini has no " + key + " in its System section");
    return it->second;
}

// The record as one JSON literal for a script: JSON escapes quotes, backslashes and
// control characters; U+2028 and U+2029, valid in JSON strings, end a line in script.
std::string json_literal(const Json& value) {
    const std::string dumped = value.dump();
    std::string literal;
    literal.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        if (dumped.compare(i, 2, "\xE2\x80") == 0 && i + 2 < dumped.size() &&
            (dumped[i + 2] == '\xA8' || dumped[i + 2] == '\xA9')) {
            literal += dumped[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            literal += dumped[i];
        }
    }
    return literal;
}

// The value to store for a setting: the token is a secret, protected at rest.
Json stored_value(const std::string& setting, const Json& value) {
    if (setting == "wechat_token" && value.is_string())
        return platform::secret::protect(value.get<std::string>());
    return value;
}

}  // namespace

std::atomic<std::shared_ptr<platform::Window>>& window_wechat_login() {
    // Lives as long as the process: background threads may still read it at exit.
    static auto* reference = new std::atomic<std::shared_ptr<platform::Window>>();
    return *reference;
}

// --- the bridge object ---------------------------------------------------------

login::login(OnRecord on_record, std::string account_server_origin)
    : on_record_(std::move(on_record)), account_server_origin_(std::move(account_server_origin)) {}

void login::attach(const std::shared_ptr<platform::Window>& window) { window_.store(window); }

std::vector<std::string> login::method_names() const { return {"close", "wechat_login_result"}; }

Json login::call(const std::string& method, const Json& args,
                 const platform::CallContext& context) {
    const size_t given = args.is_array() ? args.size() : 0;
    auto expect_arguments = [&](size_t wanted) {
        if (!args.is_array() || given != wanted)
            throw std::invalid_argument(method + "() takes " + std::to_string(wanted) +
                                        " argument(s), " + std::to_string(given) + " given");
    };
    if (method == "close") {
        expect_arguments(0);
        close();
    } else if (method == "wechat_login_result") {
        expect_arguments(1);
        wechat_login_result(args[0], context);
    } else {
        throw std::invalid_argument("the sign-in window has no method " + method);
    }
    return nullptr;
}

void login::close() {
    if (auto window = window_.load().lock(); window && !window->is_closed()) window->destroy();
}

void login::wechat_login_result(const Json& user_info, const platform::CallContext& context) {
    if (account_server_origin_.empty() || origin_of(context.origin) != account_server_origin_)
        throw std::runtime_error("a sign-in record is only taken from the account server's page");
    if (on_record_)
        on_record_(user_info);
    else
        wechat_login_sucess(user_info);
    close();
}

// --- addresses and the close control -----------------------------------------

std::string redirect_address(const std::string& account_server, const std::string& mac,
                             const std::string& software) {
    return account_server + "/index/Index/wechatLogin?param=" + mac + "|" + software;
}

std::string sign_in_address(const std::string& appid, const std::string& redirect_uri) {
    return std::string(wechat_qr_origin) + "/connect/qrconnect?appid=" + appid +
           "&redirect_uri=" + redirect_uri +
           "&response_type=code&scope=snsapi_login&state=STATE";
}

std::string close_control_script() {
    // A 24 × 24 cross: two bars 2 units wide crossing at (12, 12), square ends 5 units
    // from each edge, in the default fill. It is put on every page the window shows, as
    // soon as the page has a body, with "连接中…" beside it until the page has loaded: the
    // window has no frame, so the cross is its only way to close.
    return R"JS((function () {
    if (window.__wxCloseControl) return;
    window.__wxCloseControl = true;
    function add() {
        if (!document.body) return false;
        var control = document.createElement('div');
        control.id = 'wx-close-control';
        control.style.position = 'absolute';
        control.style.top = '0';
        control.style.right = '0';
        control.style.width = '24px';
        control.style.height = '24px';
        control.style.padding = '10px 15px';
        control.style.zIndex = '2147483647';
        control.style.cursor = 'pointer';
        control.setAttribute('title', '关闭');
        control.innerHTML = '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">' +
            '<path d="M19 6.41L17.59 5 12 10.59 6.41 5 5 6.41 10.59 12 5 17.59 6.41 19 12 13.41 17.59 19 19 17.59 13.41 12z"/>' +
            '</svg>';
        control.onmouseover = function () { control.style.background = '#e48585'; };
        control.onmouseleave = function () { control.style.background = 'transparent'; };
        control.onclick = function () { window.pywebview.api.close(); };
        document.body.appendChild(control);
        if (document.readyState !== 'complete') {
            var loading = document.createElement('div');
            loading.id = 'wx-connecting';
            loading.textContent = '连接中…';
            loading.style.cssText = 'position:fixed;top:14px;left:16px;z-index:2147483647;padding:2px 10px;' +
                'border-radius:10px;background:rgba(0,0,0,0.55);color:#fff;font:13px/20px sans-serif;';
            document.body.appendChild(loading);
            window.addEventListener('load', function () {
                if (loading.parentNode) loading.parentNode.removeChild(loading);
            });
        }
        return true;
    }
    if (!add()) document.addEventListener('DOMContentLoaded', add);
})();)JS";
}

std::string offline_page(const std::string& sign_in_address) {
    // The address goes in as a JSON string: quotes and backslashes escaped, and "</"
    // written "<\/" so that no text in it ends the script element.
    std::string address = Json(sign_in_address).dump();
    for (size_t at = 0; (at = address.find("</", at)) != std::string::npos; at += 3) address.replace(at, 2, "<\\/");
    return std::string(R"HTML(<!DOCTYPE html>
<html lang="zh"><head><meta charset="UTF-8"><title>微信扫码登录</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center; gap: 14px;
  box-sizing: border-box; padding: 56px 32px 32px; background: #f5f5f5; color: #333;
  font: 14px/1.6 "Microsoft YaHei", "PingFang SC", "WenQuanYi Micro Hei", sans-serif; text-align: center; }
.sign { width: 48px; height: 48px; border-radius: 50%; background: #e6a23c; color: #fff; font: 700 28px/48px sans-serif; }
h1 { margin: 0; font-size: 17px; }
p { margin: 0; color: #888; font-size: 13px; }
button { height: 34px; padding: 0 28px; border: none; border-radius: 17px; background: #07c160; color: #fff;
  font: inherit; font-weight: 600; cursor: pointer; }
button:hover { background: #06ad56; }
</style></head>
<body>
<div class="sign" aria-hidden="true">!</div>
<h1 id="offline">)HTML") + offline_text + R"HTML(</h1>
<p>网络恢复后点“重试”，或关闭这个窗口稍后再登录。</p>
<button type="button" id="retry">重试</button>
<script>
document.getElementById('retry').onclick = function () { location.replace()HTML" + address + R"HTML(); };
</script>
</body></html>
)HTML";
}

std::string origin_of(const std::string& address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) return {};
    const std::string scheme = platform::ascii_lower(address.substr(0, scheme_end));
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    const auto host_begin = scheme_end + 3;
    const auto host_end = address.find_first_of("/?#", host_begin);
    std::string authority = platform::ascii_lower(address.substr(host_begin, host_end - host_begin));
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if ((scheme == "https" && authority.ends_with(":443")) ||
        (scheme == "http" && authority.ends_with(":80")))
        authority.erase(authority.rfind(':'));
    if (authority.empty() || authority.front() == ':') return {};
    return scheme + "://" + authority;
}

// --- host API operations ---------------------------------------------------------

void open_wechat_login(std::function<void(const Json&)> on_record) {
    if (auto previous = window_wechat_login().exchange(nullptr); previous && !previous->is_closed())
        previous->destroy();

    const std::string mac = app::snapshot()->at("mac");
    const std::string& software = config_value("software");
    const std::string& account_server = config_value("account_server");
    const std::string& appid = config_value("wechat_appid");
    const std::string account_origin = origin_of(account_server);
    if (account_origin.empty())
        throw std::runtime_error("account_server in config.ini is not an address: " + account_server);

    auto bridge = std::make_shared<login>(std::move(on_record), account_origin);
    platform::WindowSpec setup;
    setup.title = "微信扫码登录";
    setup.content_kind = platform::WindowSpec::Content::Url;
    setup.content = sign_in_address(appid, redirect_address(account_server, mac, software));
    setup.offline_html = offline_page(setup.content);
    // The close control on every page the window shows, the pages after 重试 and the
    // account server's included.
    setup.page_script = close_control_script();
    setup.width = 480;
    setup.height = 520;
    setup.frameless = true;
    setup.bridge = bridge;
    auto window = platform::services().toolkit->create_window(setup);
    bridge->attach(window);

    // Another opening may have raced this one: whichever window it made is closed, so
    // there is never more than one.
    if (auto raced = window_wechat_login().exchange(window); raced && !raced->is_closed())
        raced->destroy();
}

void wechat_login_sucess(const Json& user_info) {
    const std::string script = "login_sucess(" + json_literal(user_info) + ")";
    for (const auto& [setting, field] : stored_fields) {
        if (!user_info.is_object() || !user_info.contains(field))
            throw std::runtime_error(std::string("the sign-in record has no ") + field);
        store::db_dict::update(setting, stored_value(setting, user_info[field]));
    }
    auto main_window = app::g().frm_main;
    if (!main_window) throw std::runtime_error("the main window is not open");
    main_window->evaluate(script);
}

void login_out() {
    for (const auto& stored : stored_fields) store::db_dict::update(stored.setting, "");
    store::db_dict::refresh_snapshot();
}

}  // namespace signin::frm_wechat_login
