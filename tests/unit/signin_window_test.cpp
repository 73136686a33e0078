// The sign-in window on a stand-in toolkit: what window opens and where it points, the
// close control, and what the window's bridge accepts from which page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/g.h"
#include "platform/services.h"
#include "signin/frm_wechat_login.h"

using namespace platform;
using namespace signin::frm_wechat_login;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A window whose first page loads when the test says so, and that records the scripts
// run in it.
class StandInWindow final : public Window {
public:
    explicit StandInWindow(WindowSpec setup) : setup(std::move(setup)) {}
    const WindowSpec setup;

    Json evaluate(const std::string& script) override {
        std::lock_guard lock(mutex_);
        if (closed_) throw std::runtime_error("the window has closed");
        scripts_.push_back(script);
        changed_.notify_all();
        return nullptr;
    }
    void minimize() override {}
    void begin_move() override {}
    void begin_resize(platform::WindowEdge) override {}
    void destroy() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    bool is_closed() const override {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    bool wait_until_loaded() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return loaded_ || closed_; });
        ++load_waits_ended_;
        changed_.notify_all();
        return loaded_ && !closed_;
    }

    void finish_loading() {
        std::lock_guard lock(mutex_);
        loaded_ = true;
        changed_.notify_all();
    }
    // Waits (on an event, not on time) until n scripts have run, or a load wait has
    // ended without a page.
    std::vector<std::string> scripts_once(size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return scripts_.size() >= n || (load_waits_ended_ && !loaded_); });
        return scripts_;
    }
    std::vector<std::string> scripts_after_load_wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return load_waits_ended_ > 0; });
        return scripts_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool loaded_ = false;
    bool closed_ = false;
    int load_waits_ended_ = 0;
    std::vector<std::string> scripts_;
};

class StandInToolkit final : public WindowToolkit {
public:
    std::vector<std::shared_ptr<StandInWindow>> windows;
    std::shared_ptr<Window> create_window(const WindowSpec& setup) override {
        auto window = std::make_shared<StandInWindow>(setup);
        windows.push_back(window);
        return window;
    }
    std::optional<std::string> choose_file(const platform::FileChoice&) override { return std::nullopt; }
    void run() override {}
};

struct SignInWindow : ::testing::Test {
    StandInToolkit toolkit;
    std::vector<Json> records;

    void SetUp() override {
        app::reset_globals();
        platform::services() = {};
        platform::services().toolkit = &toolkit;
        window_wechat_login().store(nullptr);
        auto& config = app::g().config_ini;
        config["software"] = "wxassist";
        config["account_server"] = "https://account.example.com";
        config["wechat_appid"] = "wx1234567890abcdef";
        auto settings = std::make_shared<app::Settings>();
        settings->set("wechat_token", "");
        settings->set("mac", "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5");
        settings->set("software", "wxassist");
        app::g().db_dict.store(settings);
    }
    void TearDown() override {
        window_wechat_login().store(nullptr);
        platform::services() = {};
        app::reset_globals();
    }
    void open() {
        open_wechat_login([this](const Json& record) { records.push_back(record); });
    }
    std::shared_ptr<BridgeObject> bridge_of(size_t window) {
        return toolkit.windows.at(window)->setup.bridge;
    }
};

// Without network the window shows our own page, not the web engine's: what happened,
// and a retry that goes to the sign-in address again.
TEST_F(SignInWindow, AnUnreachableSignInPageIsReplacedByOurOwnWithARetry) {
    open();
    ASSERT_EQ(toolkit.windows.size(), 1u);
    const auto& setup = toolkit.windows[0]->setup;
    ASSERT_TRUE(setup.offline_html.has_value());
    const std::string& page = *setup.offline_html;
    EXPECT_NE(page.find("无法连接微信登录服务，请检查网络"), std::string::npos);
    EXPECT_NE(page.find("id=\"retry\""), std::string::npos);
    EXPECT_NE(page.find("location.replace(" + Json(setup.content).dump() + ")"), std::string::npos) << page;
}

TEST(SignInOfflinePage, AnAddressCannotEndTheScriptItIsWrittenInto) {
    const std::string page = offline_page("https://x.example/?a=</script><script>alert(1)//\"");
    EXPECT_EQ(page.find("</script><script>alert"), std::string::npos) << page;
    EXPECT_NE(page.find(R"(location.replace("https://x.example/?a=<\/script><script>alert(1)//\""))"),
              std::string::npos)
        << page;
}

TEST_F(SignInWindow, OpensOneFramelessWindowOnWeChatsQrPageWithTheRedirectAddress) {
    open();

    ASSERT_EQ(toolkit.windows.size(), 1u);
    const auto& setup = toolkit.windows[0]->setup;
    EXPECT_EQ(setup.title, "微信扫码登录");
    EXPECT_EQ(setup.content_kind, WindowSpec::Content::Url);
    EXPECT_EQ(setup.content,
              "https://open.weixin.qq.com/connect/qrconnect?appid=wx1234567890abcdef"
              "&redirect_uri=https://account.example.com/index/Index/wechatLogin"
              "?param=a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5|wxassist"
              "&response_type=code&scope=snsapi_login&state=STATE");
    EXPECT_EQ(setup.width, 480);
    EXPECT_EQ(setup.height, 520);
    EXPECT_TRUE(setup.frameless);
    ASSERT_NE(setup.bridge, nullptr);
    EXPECT_THAT(setup.bridge->method_names(), ElementsAre("close", "wechat_login_result"));
    EXPECT_EQ(window_wechat_login().load(), toolkit.windows[0]);
}

TEST_F(SignInWindow, ASecondOpeningClosesTheFirstWindow) {
    open();
    open();

    ASSERT_EQ(toolkit.windows.size(), 2u);
    EXPECT_TRUE(toolkit.windows[0]->is_closed());
    EXPECT_FALSE(toolkit.windows[1]->is_closed());
    EXPECT_EQ(window_wechat_login().load(), toolkit.windows[1]);
}

TEST_F(SignInWindow, OpensAgainAfterItsCloseControlWasUsed) {
    open();
    bridge_of(0)->call("close", Json::array(), {"https://open.weixin.qq.com"});
    EXPECT_TRUE(toolkit.windows[0]->is_closed());

    open();
    ASSERT_EQ(toolkit.windows.size(), 2u);
    EXPECT_FALSE(toolkit.windows[1]->is_closed());
}

struct MissingValueCase {
    const char* name;
    const char* config_key;  // removed from config.ini; null: the snapshot is missing
    const char* message;
};
void PrintTo(const MissingValueCase& c, std::ostream* out) { *out << c.name; }

struct SignInMissingValue : SignInWindow, ::testing::WithParamInterface<MissingValueCase> {};

TEST_P(SignInMissingValue, FailsTheCallWithoutAWindowAfterClosingTheOpenOne) {
    open();
    if (GetParam().config_key)
        app::g().config_ini.erase(GetParam().config_key);
    else
        app::g().db_dict.store(nullptr);

    try {
        open();
        FAIL() << "the opening should fail";
    } catch (const std::exception& failure) {
        EXPECT_THAT(failure.what(), HasSubstr(GetParam().message));
    }
    EXPECT_EQ(toolkit.windows.size(), 1u);
    EXPECT_TRUE(toolkit.windows[0]->is_closed());
    EXPECT_EQ(window_wechat_login().load(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Opening, SignInMissingValue,
    ::testing::Values(MissingValueCase{"Software", "software", "software"},
                      MissingValueCase{"AccountServer", "account_server", "account_server"},
                      MissingValueCase{"AppId", "wechat_appid", "wechat_appid"},
                      MissingValueCase{"Snapshot", nullptr, "snapshot"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInWindow, RefusesAnAccountServerThatIsNoAddress) {
    app::g().config_ini["account_server"] = "account.example.com";
    EXPECT_THROW(open(), std::runtime_error);
    EXPECT_THAT(toolkit.windows, IsEmpty());
}

// The close control is the window's page script: every page it shows gets it, the
// pages after 重试 and the account server's among them, not the first page alone.
TEST_F(SignInWindow, EveryPageOfTheWindowGetsTheCloseControl) {
    open();
    ASSERT_EQ(toolkit.windows.size(), 1u);
    EXPECT_EQ(toolkit.windows[0]->setup.page_script, close_control_script());
}

TEST_F(SignInWindow, AddsNothingToAWindowClosedBeforeItsPageLoaded) {
    open();
    auto& window = *toolkit.windows[0];
    window.destroy();
    EXPECT_THAT(window.scripts_after_load_wait(), IsEmpty());
}

TEST(CloseControl, IsATopRightCrossThatCallsTheBridgesClose) {
    const std::string script = close_control_script();
    for (const char* part :
         {"'absolute'", "top = '0'", "right = '0'", "width = '24px'", "height = '24px'",
          "padding = '10px 15px'", R"(width="24" height="24" viewBox="0 0 24 24")",
          "background = '#e48585'", "background = 'transparent'", "onmouseover", "onmouseleave",
          "window.pywebview.api.close()", "document.body.appendChild",
          // once per page, waiting for the body, with the sign while the page loads
          "window.__wxCloseControl", "DOMContentLoaded", "连接中…", "'load'"})
        EXPECT_THAT(script, HasSubstr(part));
    EXPECT_THAT(script, ::testing::Not(HasSubstr("fill=")));
}

// --- the bridge ------------------------------------------------------------------

const Json record = {{"token", "t-1"}, {"nickname", "Nick"}, {"share_code", "S1"}};

struct OriginCase {
    const char* origin;
    bool accepted;
};
void PrintTo(const OriginCase& c, std::ostream* out) { *out << '"' << c.origin << '"'; }

struct SignInOrigin : SignInWindow, ::testing::WithParamInterface<OriginCase> {};

TEST_P(SignInOrigin, TakesARecordOnlyFromTheAccountServersPage) {
    open();
    auto bridge = bridge_of(0);
    const CallContext context{GetParam().origin};

    if (GetParam().accepted) {
        bridge->call("wechat_login_result", Json::array({record}), context);
        EXPECT_THAT(records, ElementsAre(record));
        EXPECT_TRUE(toolkit.windows[0]->is_closed());
    } else {
        EXPECT_THROW(bridge->call("wechat_login_result", Json::array({record}), context),
                     std::runtime_error);
        EXPECT_THAT(records, IsEmpty());
        EXPECT_FALSE(toolkit.windows[0]->is_closed());
    }
}

INSTANTIATE_TEST_SUITE_P(Bridge, SignInOrigin,
                         ::testing::Values(OriginCase{"https://account.example.com", true},
                                           OriginCase{"https://Account.Example.com:443", true},
                                           OriginCase{"https://open.weixin.qq.com", false},
                                           OriginCase{"http://account.example.com", false},
                                           OriginCase{"https://account.example.com:8443", false},
                                           OriginCase{"https://account.example.com.evil.test", false},
                                           OriginCase{"https://evil.test", false},
                                           OriginCase{"file://", false},
                                           OriginCase{"null", false},
                                           OriginCase{"", false}));

TEST_F(SignInWindow, ARecordThatCannotBeStoredLeavesTheWindowOpen) {
    open_wechat_login([](const Json&) { throw std::runtime_error("the sign-in record has no token"); });
    EXPECT_THROW(bridge_of(0)->call("wechat_login_result", Json::array({Json::object()}),
                                    {"https://account.example.com"}),
                 std::runtime_error);
    EXPECT_FALSE(toolkit.windows[0]->is_closed());
}

TEST_F(SignInWindow, TheWindowClosesOnlyAfterTheRecordWasHandedOn) {
    bool open_while_storing = false;
    open_wechat_login([&](const Json&) {
        open_while_storing = !toolkit.windows.at(0)->is_closed();
    });
    bridge_of(0)->call("wechat_login_result", Json::array({record}), {"https://account.example.com"});
    EXPECT_TRUE(open_while_storing);
    EXPECT_TRUE(toolkit.windows[0]->is_closed());
}

TEST_F(SignInWindow, ABridgeClosesItsOwnWindowNotALaterOne) {
    open();
    auto first_bridge = bridge_of(0);
    open();
    first_bridge->call("close", Json::array(), {"https://open.weixin.qq.com"});
    EXPECT_FALSE(toolkit.windows[1]->is_closed());
}

TEST_F(SignInWindow, RefusesCallsItCannotTake) {
    open();
    auto bridge = bridge_of(0);
    const CallContext account{"https://account.example.com"};
    EXPECT_THROW(bridge->call("close", Json::array({1}), account), std::invalid_argument);
    EXPECT_THROW(bridge->call("wechat_login_result", Json::array(), account),
                 std::invalid_argument);
    EXPECT_THROW(bridge->call("wechat_login_result", Json::array({record, record}), account),
                 std::invalid_argument);
    for (const char* method : {"get_dict", "update_dict", "login_out", "open_wechat_login"})
        EXPECT_THROW(bridge->call(method, Json::array(), account), std::invalid_argument) << method;
    EXPECT_THAT(records, IsEmpty());
    EXPECT_FALSE(toolkit.windows[0]->is_closed());
}

}  // namespace
