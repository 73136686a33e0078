// The GTK window toolkit in this process, on an Xvfb display of the test's own: the
// Window contract (scripts and their values, loading, closing) and the bridge.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/gtk/shift_listener.h"
#include "platform/gtk/toolkit.h"
#include "platform/services.h"
#include "signin/frm_wechat_login.h"
#include "support/real_window.h"

using platform::Json;
using platform::WindowSpec;
using testing_support::XServer;

namespace {

// A JSON value with its objects' keys in no particular order: JavaScript keeps the
// order in which an object's keys were made, but the value WebKit hands back for a
// script need not keep it (it has been seen to change with the renderer WebKit uses).
nlohmann::json unordered(const Json& value) {
    return nlohmann::json::parse(value.dump());
}

TEST(GtkOrigin, OfPageAddresses) {
    const struct {
        const char* uri;
        const char* origin;
    } cases[] = {
        {"file:///opt/app/ui/index.html", "file://"},
        {"FILE:///tmp/x.html", "file://"},
        {"https://Open.WeiXin.qq.com/connect/qrconnect?appid=1", "https://open.weixin.qq.com"},
        {"https://host.example:443/a", "https://host.example"},
        {"http://127.0.0.1:80/", "http://127.0.0.1"},
        {"http://127.0.0.1:8080/page#x", "http://127.0.0.1:8080"},
        {"https://user:secret@host.example/", "https://host.example"},
        {"about:blank", ""},
        {"data:text/html,<p>", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::gtk::origin_of_uri(c.uri), c.origin) << c.uri;
}

TEST(GtkOrigin, AWindowThatKeepsItsPageStaysOnItsOwnAddressAndEmptyFrames) {
    const std::string first = "file:///opt/app/ui/index.html";
    const struct {
        const char* uri;
        bool stays;
    } cases[] = {
        {"file:///opt/app/ui/index.html", true},
        {"file:///opt/app/ui/index.html#history", true},
        {"file:///opt/app/ui/index.html?tab=2#x", true},
        {"FILE:///opt/app/ui/%69ndex.html", true},  // the same document, spelt otherwise
        {"about:blank", true},
        {"about:srcdoc", true},
        {"file:///opt/app/ui/other.html", false},  // a local file, but not the page
        {"file:///opt/app/ui/index.html.html", false},
        {"file:///tmp/index.html", false},
        {"file:///etc/passwd", false},
        {"file:///opt/app/ui/index.html%00", false},
        {"http://127.0.0.1:8080/", false},
        {"https://evil.example/file:///opt/app/ui/index.html", false},
        {"data:text/html,<p>", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::gtk::stays_on_page(c.uri, first), c.stays) << c.uri;
    // The bridge answers the page itself only, never an empty document.
    EXPECT_TRUE(platform::gtk::is_own_page("file:///opt/app/ui/index.html#x", first));
    EXPECT_FALSE(platform::gtk::is_own_page("about:blank", first));
}

TEST(ShiftListener, FailsWithoutADisplay) {
    platform::services().clock = new platform::RealClock();
    ::unsetenv("DISPLAY");
    EXPECT_THROW(platform::gtk::shift_listener().wait_for_key(platform::StopKey::Shift), std::runtime_error);
}

class OnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = testing_support::missing_program({"Xvfb", "xdotool"}))
            GTEST_SKIP() << *missing << " is not installed (scripts/setup installs it)";
        server_.emplace();
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        platform::services().clock = new platform::RealClock();
    }
    std::optional<XServer> server_;
};

using ShiftListenerOnDisplay = OnDisplay;

TEST_F(ShiftListenerOnDisplay, ReturnsOnEitherShiftKeyPressedAnywhere) {
    for (const char* key : {"Shift_L", "Shift_R"}) {
        auto waited = std::async(std::launch::async, [] { platform::gtk::shift_listener().wait_for_key(platform::StopKey::Shift); });
        // The listener selects its events on a connection of its own: press until it has
        // seen one, no window of this program having the focus.
        const bool returned = testing_support::wait_until(
            [&] {
                server_->tool(std::string("xdotool key ") + key);
                return waited.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
            },
            30);
        ASSERT_TRUE(returned) << key;
        EXPECT_NO_THROW(waited.get());
    }
}

TEST_F(ShiftListenerOnDisplay, OtherKeysDoNotStopIt) {
    auto waited = std::async(std::launch::async, [] { platform::gtk::shift_listener().wait_for_key(platform::StopKey::Shift); });
    for (int i = 0; i < 10; ++i) server_->tool("xdotool key a Control_L Return");
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    ASSERT_TRUE(testing_support::wait_until(
        [&] {
            server_->tool("xdotool key shift");
            return waited.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
        },
        30));
}

// --- the toolkit ------------------------------------------------------------------------

// A host object for the bridge: echo, fail, abort, origin, and report, which hands the
// page's findings to the test.
class TestObject final : public platform::BridgeObject {
public:
    std::vector<std::string> method_names() const override {
        return {"echo", "fail", "abort", "origin", "report"};
    }
    Json call(const std::string& method, const Json& args, const platform::CallContext& context) override {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(method);
        }
        if (method == "echo") return args;
        if (method == "fail") throw std::runtime_error("it failed: \"引号\"");
        if (method == "abort") throw 42;  // not an ordinary failure: the call ends quietly
        if (method == "origin") return context.origin;
        if (method == "report") {
            {
                std::lock_guard lock(mutex_);
                report_ = args.at(0);
            }
            reported_.notify_all();
            return nullptr;
        }
        throw std::invalid_argument("no method " + method);
    }
    std::optional<Json> wait_report(double seconds) {
        std::unique_lock lock(mutex_);
        reported_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return report_.has_value(); });
        return report_;
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable reported_;
    std::optional<Json> report_;
    std::vector<std::string> seen_;
};

class GtkToolkit : public OnDisplay {
protected:
    void SetUp() override {
        OnDisplay::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(platform::gtk::open_display());
        platform::services().toolkit = &toolkit_;
    }
    // Runs the event loop on this thread while body runs on a worker; body's failures
    // are reported after the loop has ended.
    void run_with(std::function<void()> body) {
        auto done = std::async(std::launch::async, std::move(body));
        toolkit_.run();
        done.get();
    }
    // Opens page with object as its bridge and returns what the page reported, if it did
    // within a minute.
    std::optional<Json> report_of(const std::shared_ptr<TestObject>& object, std::string page) {
        auto setup = html(std::move(page));
        setup.bridge = object;
        auto window = toolkit_.create_window(setup);
        std::optional<Json> report;
        run_with([&] {
            report = object->wait_report(60);
            window->destroy();
        });
        return report;
    }
    static WindowSpec html(std::string text) {
        WindowSpec setup;
        setup.content_kind = WindowSpec::Content::Html;
        setup.content = std::move(text);
        setup.width = 300;
        setup.height = 200;
        return setup;
    }
    platform::gtk::Toolkit toolkit_;
};

TEST_F(GtkToolkit, EvaluateReturnsTheScriptsValueAndFailsCleanly) {
    auto window = toolkit_.create_window(
        html("<script>function f(a) { return {x: a, y: [1, '二'], z: null}; }</script>"));
    run_with([&] {
        ASSERT_TRUE(window->wait_until_loaded());
        EXPECT_EQ(unordered(window->evaluate("f(\"q\\u2028\")")),
                  nlohmann::json::parse(R"({"x":"q\u2028","y":[1,"二"],"z":null})"));
        EXPECT_EQ(window->evaluate("undefined"), Json());
        EXPECT_EQ(window->evaluate("1 + 2"), Json(3));
        // A value nested past the bound of outside JSON fails the script, the loop goes on.
        try {
            window->evaluate("(function () { var v = []; for (var i = 0; i < 5000; ++i) v = [v]; return v; })()");
            ADD_FAILURE() << "a value nested 5000 deep was read";
        } catch (const std::runtime_error& failure) {
            EXPECT_NE(std::string(failure.what()).find("nested deeper than 512"), std::string::npos) << failure.what();
        }
        try {
            window->evaluate("throw new Error('boom')");
            ADD_FAILURE() << "a failing script gave a value";
        } catch (const std::runtime_error& failure) {
            EXPECT_NE(std::string(failure.what()).find("boom"), std::string::npos) << failure.what();
        }
        window->minimize();
        window->destroy();  // the only window: the event loop ends
        EXPECT_TRUE(window->is_closed());
        EXPECT_THROW(window->evaluate("1"), std::runtime_error);
        EXPECT_THROW(window->minimize(), std::runtime_error);
        EXPECT_FALSE(window->wait_until_loaded());
    });
}

// A server that takes connections and never answers: a page that never loads.
class SilentServer {
public:
    SilentServer() {
        socket_ = testing_support::listen_on_loopback(port_);
    }
    ~SilentServer() { ::close(socket_); }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

TEST_F(GtkToolkit, APageThatHasNotLoadedFailsScriptsAndAClosedOneEndsTheWait) {
    SilentServer server;
    WindowSpec setup;
    setup.content_kind = WindowSpec::Content::Url;
    setup.content = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    auto window = toolkit_.create_window(setup);
    run_with([&] {
        try {
            window->evaluate("1");
            ADD_FAILURE() << "a page that has not loaded ran a script";
        } catch (const std::runtime_error& failure) {
            EXPECT_NE(std::string(failure.what()).find("not loaded"), std::string::npos) << failure.what();
        }
        auto waiting = std::async(std::launch::async, [&] { return window->wait_until_loaded(); });
        window->destroy();
        EXPECT_FALSE(waiting.get());
    });
}

TEST_F(GtkToolkit, AnAddressThatCannotBeReachedLoadsTheErrorPageWhichTakesScripts) {
    int port = 0;
    {
        SilentServer closed;  // a port that nobody listens on once it is closed
        port = closed.port();
    }
    WindowSpec setup;
    setup.content_kind = WindowSpec::Content::Url;
    setup.content = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto window = toolkit_.create_window(setup);
    run_with([&] {
        ASSERT_TRUE(window->wait_until_loaded());
        // The script lands in the page that stays: a control added now is still there.
        window->evaluate("document.body.appendChild(document.createElement('b')).id = 'added'");
        EXPECT_EQ(window->evaluate("document.getElementById('added') !== null"), Json(true));
        window->destroy();
    });
}

// With a page of our own for an address that cannot be reached, WebKit shows that page
// in place of its own error page; the sign-in window's close control sits clear of the
// page's text and its retry button, and is there again on the page after 重试.
TEST_F(GtkToolkit, AnUnreachableAddressShowsTheOfflinePageWithTheCloseControlClearOfIt) {
    int port = 0;
    {
        SilentServer closed;
        port = closed.port();
    }
    WindowSpec setup;
    setup.title = "离线";
    setup.content_kind = WindowSpec::Content::Url;
    setup.content = "http://127.0.0.1:" + std::to_string(port) + "/sign-in";
    setup.width = 480;
    setup.height = 520;
    setup.frameless = true;
    setup.offline_html = signin::frm_wechat_login::offline_page(setup.content);
    setup.page_script = signin::frm_wechat_login::close_control_script();
    auto window = toolkit_.create_window(setup);
    run_with([&] {
        ASSERT_TRUE(window->wait_until_loaded());
        // The page script put the close control on the offline page; 重试 loads the
        // address again, and the page that follows (offline again) has its own.
        auto wait_for_close_control = [&] {
            for (int tries = 0; tries < 200; ++tries) {
                try {
                    if (window->evaluate("!window.__firstPage && !!document.getElementById('wx-close-control') && "
                                         "document.readyState === 'complete'") == true)
                        return true;
                } catch (const std::exception&) {
                    // between two pages
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            return false;
        };
        ASSERT_TRUE(wait_for_close_control());
        window->evaluate("window.__firstPage = true; document.getElementById('retry').click(); true");
        ASSERT_TRUE(wait_for_close_control());
        EXPECT_EQ(window->evaluate("document.querySelectorAll('#wx-close-control').length"), 1);
        EXPECT_EQ(window->evaluate("!!document.getElementById('wx-connecting')"), false);  // loaded: the sign is gone
        const auto shown = unordered(window->evaluate(R"JS((function () {
            function box(el) { var r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }
            var close = document.getElementById('wx-close-control');
            function overlaps(a, b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }
            var text = box(document.getElementById('offline')), retry = box(document.getElementById('retry'));
            return { text: document.getElementById('offline').textContent,
                     clear: !overlaps(box(close), text) && !overlaps(box(close), retry), close: box(close) };
        })())JS"));
        EXPECT_EQ(shown["text"], signin::frm_wechat_login::offline_text) << shown.dump();
        EXPECT_EQ(shown["clear"], true) << shown.dump();
        if (server_) server_->tool("import -window root " + testing_support::shell_quoted(
                                                            (std::filesystem::path(WX_ARTIFACTS_DIR) / "gtk_signin_after_retry.png").string()));
        window->destroy();
    });
}

// GTK's own file chooser (no desktop portal on the test's display), answered from the
// keyboard as a user would: a path typed into its location field, or Escape.
TEST_F(GtkToolkit, TheFileChooserGivesThePathChosenOrNothingWhenCancelled) {
    if (auto missing = testing_support::missing_program({"xdotool"})) GTEST_SKIP() << *missing;
    const auto folder = std::filesystem::temp_directory_path() / ("wx_chooser_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto exe = folder / "WeChat.exe";
    testing_support::write_file(exe, "MZ");
    auto main = toolkit_.create_window(html("<p>main</p>"));
    const platform::FileChoice choice{"选择 WeChat.exe", "微信程序", "*.exe"};
    run_with([&] {
        ASSERT_TRUE(main->wait_until_loaded());
        struct Answer {
            std::string keys;
            std::optional<std::string> chosen;
        };
        // Ctrl+L opens the location field first: a "/" typed into the list opens it too,
        // but the keys right after it can land before the field is there.
        const Answer answers[] = {{"key ctrl+l sleep 0.5 type --delay 30 " + testing_support::shell_quoted(exe.string()) +
                                       " && xdotool sleep 0.5 key Return",
                                   exe.string()},
                                  {"key Escape", std::nullopt}};
        for (const auto& answer : answers) {
            auto chosen = std::async(std::launch::async, [&] { return toolkit_.choose_file(choice); });
            std::vector<std::string> ids;
            ASSERT_TRUE(testing_support::wait_until([&] { return !(ids = server_->windows_named(choice.title)).empty(); }, 30));
            // No window manager on the display: the focus is given to the dialog directly.
            server_->tool("xdotool windowfocus --sync " + ids.front() + " sleep 0.5 " + answer.keys);
            const bool answered = chosen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            if (!answered) {
                server_->tool("import -window root " + testing_support::shell_quoted(
                                  (std::filesystem::path(WX_ARTIFACTS_DIR) / "gtk_file_chooser.png").string()));
                // Closed, so that the wait for the answer ends and the test can report: Escape
                // to whatever has the focus (a message the chooser shows), then to it.
                while (chosen.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
                    server_->tool("xdotool key Escape sleep 0.2 windowfocus " + ids.front() + " key Escape");
            }
            ASSERT_TRUE(answered) << answer.keys;
            EXPECT_EQ(chosen.get(), answer.chosen) << answer.keys;
        }
        main->destroy();
    });
    std::filesystem::remove_all(folder);
}

TEST_F(GtkToolkit, BridgeCallsResolveRejectOrStayPending) {
    auto object = std::make_shared<TestObject>();
    const auto report = report_of(object, R"(<script>
        var early = typeof window.pywebview;  // the bridge is there before any page script
        window.addEventListener('pywebviewready', async function () {
            var api = window.pywebview.api;
            var result = {early: early, methods: Object.keys(api)};
            result.echo = await api.echo('引号"\'\\', 2, [null, {k: '\u2028'}]);
            try { await api.fail(); result.fail = 'resolved'; }
            catch (e) { result.fail = (e instanceof Error) + ' ' + e.message; }
            var aborted = api.abort().then(function () { return 'resolved'; }, function () { return 'rejected'; });
            result.origin = await api.origin();
            result.abort = await Promise.race([aborted, new Promise(function (r) { setTimeout(r, 1000, 'pending'); })]);
            api.report(result);
        });
    </script>)");
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["early"], "object");
    EXPECT_EQ((*report)["methods"], Json::parse(R"(["echo","fail","abort","origin","report"])"));
    EXPECT_EQ((*report)["echo"], Json::parse(R"(["引号\"'\\", 2, [null, {"k": "\u2028"}]])"));
    EXPECT_EQ((*report)["fail"], "true it failed: \"引号\"");
    EXPECT_EQ((*report)["origin"], "file://");
    EXPECT_EQ((*report)["abort"], "pending");
}

// A page that posts a value nested past the bound gets a failed call; the object never
// sees it and the bridge goes on answering.
TEST_F(GtkToolkit, AMessageNestedTooDeeplyFailsTheCallAndTheBridgeGoesOn) {
    auto object = std::make_shared<TestObject>();
    const auto report = report_of(object, R"(<script>
        window.addEventListener('pywebviewready', async function () {
            var api = window.pywebview.api, deep = [];
            for (var i = 0; i < 5000; ++i) deep = [deep];
            var result = {};
            try { await api.echo(deep); result.deep = 'resolved'; }
            catch (e) { result.deep = e.message; }
            result.after = await api.echo('still here');
            api.report(result);
        });
    </script>)");
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["deep"],
              "the call's message cannot be read: arrays and objects are nested deeper than 512 levels");
    EXPECT_EQ((*report)["after"], Json::parse(R"(["still here"])"));
    EXPECT_EQ(object->seen(), (std::vector<std::string>{"echo", "report"}));
}

// The account server's page holds a frame of another origin that hands over a forged
// sign-in record: only the top frame's record is taken.
TEST_F(GtkToolkit, OnlyTheAccountServersTopFrameHandsOverTheSignInRecord) {
    testing_support::PageServer frames("<p>frames</p>", R"(<!DOCTYPE html><html><body><script>
        var handlers = window.webkit && window.webkit.messageHandlers;
        var found = !!(handlers && handlers.wxhost);
        if (found) handlers.wxhost.postMessage(JSON.stringify(
            {id: 1, method: 'wechat_login_result', args: [{who: 'forged'}]}));
        var parent_api;
        try { parent_api = typeof parent.pywebview; } catch (e) { parent_api = 'blocked'; }
        fetch('/report?' + encodeURIComponent((found ? 'handler ' : 'no handler ') + parent_api))
            .finally(function () { parent.postMessage('frame done', '*'); });
        </script></body></html>)");
    testing_support::PageServer account(R"(<!DOCTYPE html><html><body>
        <iframe src=")" + frames.address() + R"(/frame"></iframe>
        <script>
        window.addEventListener('message', function (event) {
            if (event.data === 'frame done') window.pywebview.api.wechat_login_result({who: 'genuine'});
        });
        </script></body></html>)");
    std::mutex mutex;
    std::vector<Json> records;
    auto bridge = std::make_shared<signin::frm_wechat_login::login>(
        [&](const Json& record) {
            std::lock_guard lock(mutex);
            records.push_back(record);
        },
        account.address());
    WindowSpec setup;
    setup.content_kind = WindowSpec::Content::Url;
    setup.content = account.address() + "/sign-in";
    setup.bridge = bridge;
    auto window = toolkit_.create_window(setup);
    bridge->attach(window);
    run_with([&] {
        // The genuine record closes the window.
        const bool closed = testing_support::wait_until([&] { return window->is_closed(); }, 60);
        window->destroy();
        EXPECT_TRUE(closed);
    });
    EXPECT_EQ(frames.wait_report(), "no handler blocked");
    std::lock_guard lock(mutex);
    EXPECT_EQ(records, std::vector<Json>{Json::parse(R"({"who":"genuine"})")});
}

TEST_F(GtkToolkit, ClosingTheMainWindowClosesTheOthersAndEndsTheLoop) {
    auto main = toolkit_.create_window(html("<p>main</p>"));
    auto splash = toolkit_.create_window(html("<p>splash</p>"));
    std::shared_ptr<platform::Window> from_worker;
    run_with([&] {
        // A window made while the loop runs, from another thread (as the sign-in window is).
        from_worker = toolkit_.create_window(html("<p>sign-in</p>"));
        EXPECT_TRUE(from_worker->wait_until_loaded());
        splash->destroy();  // another window closing leaves the loop running
        EXPECT_TRUE(main->wait_until_loaded());
        EXPECT_EQ(main->evaluate("document.body.textContent"), "main");
        main->destroy();
    });
    EXPECT_TRUE(from_worker->is_closed());
    EXPECT_THROW(toolkit_.create_window(html("<p>late</p>")), std::runtime_error);
}

}  // namespace
