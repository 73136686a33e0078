// The program in a real window on an Xvfb display: its page calls the host API and
// reports through print; the desktop tools look at its windows from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "support/real_window.h"

using testing_support::WindowProgram;
using testing_support::XServer;

namespace fs = std::filesystem;

namespace {

// What every test page starts with: say() prints its values (text as it is, anything
// else as JSON), when_ready() runs the page's part once the host API is there.
constexpr const char* prelude = R"JS(
function say() {
    var values = Array.prototype.slice.call(arguments).map(function (v) {
        return typeof v === 'string' ? v : JSON.stringify(v);
    });
    return window.pywebview.api.print.apply(null, values);
}
function when_ready(run) {
    window.addEventListener('pywebviewready', function () {
        run(window.pywebview.api).catch(function (e) { say('page_error', String(e)); });
    });
}
)JS";

std::string page(const std::string& script) { return std::string(prelude) + script; }

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = testing_support::missing_program({"Xvfb", "xdotool", "xprop", "import", "xclip"}))
            GTEST_SKIP() << *missing << " is not installed (scripts/setup installs it)";
        server_.emplace();
    }
    // The X window ids whose title is exactly this.
    std::vector<std::string> windows_named(const std::string& title) const {
        const std::string output =
            server_->tool("xdotool search --onlyvisible --name " + testing_support::shell_quoted("^" + title + "$"));
        std::vector<std::string> ids;
        std::istringstream lines(output);
        for (std::string id; std::getline(lines, id);)
            if (!id.empty()) ids.push_back(id);
        return ids;
    }
    std::string screenshot(const std::string& name) const {
        const fs::path folder = WX_ARTIFACTS_DIR;
        fs::create_directories(folder);
        const fs::path file = folder / name;
        server_->tool("import -window root " + testing_support::shell_quoted(file.string()));
        return file.string();
    }
    std::optional<XServer> server_;
};

TEST_F(RealWindow, PageCallsTheHostApiAndGetsResultsAndFailures) {
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
when_ready(async function (api) {
    await say('methods', Object.keys(api).join(','));
    await say('promise', api.test_env() instanceof Promise);
    await say('test_env', await api.test_env());
    try { await api.insert(1, {}); await say('insert', 'resolved'); }
    catch (e) { await say('insert_failed', e.message); }
    var tricky = '引号"\'\\ \u2028 <\/script> ' + String.fromCodePoint(0x1F600);
    await api.update_dict('moment_content3', tricky);
    var settings = await api.get_dict();
    await say('round_trip', settings.moment_content3 === tricky, settings.software);
});
)JS"));
    program.start(server_->display());
    ASSERT_EQ(program.wait_printed("methods"),
              "get_dict,update_dict,insert,update,select,select_one,remove,wechat_login_sucess,"
              "open_wechat_login,login_out,test_env,load_html,paste,print,install_edge,minimize,"
              "close,begin_move,contract_run,moment_run_refresh,moment_run,multi_run")
        << program.errors();
    EXPECT_EQ(program.wait_printed("promise"), "true");
    EXPECT_EQ(program.wait_printed("test_env"), "test");
    EXPECT_EQ(program.wait_printed("insert_failed"), "insert(): argument 'table_name' must be text");
    EXPECT_EQ(program.wait_printed("round_trip"), "true wxgui");
    EXPECT_FALSE(program.printed("page_error")) << *program.printed("page_error");
}

TEST_F(RealWindow, CloseEndsTheProcessWithTheSimulatedDesktopsReport) {
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
when_ready(async function (api) {
    await say('closing');
    api.close();
});
)JS"));
    const fs::path report = program.work() / "report.json";
    program.start(server_->display(), {"--sim-report", report.string()});
    EXPECT_EQ(program.wait_exit(60), 0) << program.errors();
    EXPECT_TRUE(program.printed("closing"));
    EXPECT_TRUE(fs::exists(report));
    EXPECT_TRUE(windows_named("窗口测试").empty());
}

TEST_F(RealWindow, SplashWindowCoversTheStartAndClosesAfterFiveSeconds) {
    WindowProgram program(WX_MAIN_EXE, page("when_ready(async function () { await say('ready'); });"));
    program.start(server_->display());
    std::vector<std::string> splash;
    ASSERT_TRUE(testing_support::wait_until([&] { return !(splash = windows_named("加载过程")).empty(); }, 60))
        << program.errors();
    EXPECT_NE(server_->tool("xdotool getwindowgeometry " + splash.front()).find("Geometry: 720x840"),
              std::string::npos);
    ASSERT_TRUE(testing_support::wait_until([&] { return windows_named("加载过程").empty(); }, 60));
    const auto gone_after = std::chrono::steady_clock::now() - program.started();
    EXPECT_GE(gone_after, std::chrono::seconds(5));
    // The main window stays.
    EXPECT_FALSE(program.exited());
    EXPECT_TRUE(testing_support::wait_until([&] { return windows_named("窗口测试").size() == 1u; }, 10))
        << program.errors();
}

TEST_F(RealWindow, MainWindowIsFramelessFixedInSizeAndCentred) {
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
when_ready(async function () {
    document.getElementById('history').textContent = '页面已载入: ' + await window.pywebview.api.test_env();
    await say('ready');
});
)JS"));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("ready")) << program.errors();
    const auto ids = windows_named("窗口测试");
    ASSERT_EQ(ids.size(), 1u);
    const std::string geometry = server_->tool("xdotool getwindowgeometry " + ids.front());
    EXPECT_NE(geometry.find("Geometry: 720x840"), std::string::npos) << geometry;
    // Centred on the 1280 × 1024 screen.
    EXPECT_NE(geometry.find("Position: 280,92"), std::string::npos) << geometry;
    // No decorations asked of the window manager, and no size but its own.
    const std::string hints = server_->tool("xprop -id " + ids.front() + " _MOTIF_WM_HINTS WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0,"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified minimum size: 720 by 840"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: 720 by 840"), std::string::npos) << hints;

    // The page as the user sees it, once the splash window has gone.
    ASSERT_TRUE(testing_support::wait_until([&] { return windows_named("加载过程").empty(); }, 60));
    const auto shot = screenshot("main_window.png");
    EXPECT_GT(fs::file_size(shot), 0u);
}

// The frameless window has no caption: its page's title bar asks the host to begin the
// window manager's move on a press (here without a window manager, GTK moves it itself).
TEST_F(RealWindow, DraggingTheTitleBarMovesTheWindow) {
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
document.body.insertAdjacentHTML('afterbegin',
    '<div id="bar" style="position:fixed;top:0;left:0;right:0;height:40px;background:#88c"></div>');
document.getElementById('bar').addEventListener('mousedown', function (e) {
    if (e.button === 0) window.pywebview.api.begin_move().then(function () { say('moving'); });
});
when_ready(async function (api) {
    await api.begin_move();  // no button is down: nothing moves
    await say('ready');
});
)JS"));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("ready")) << program.errors();
    ASSERT_TRUE(testing_support::wait_until([&] { return windows_named("加载过程").empty(); }, 60));
    const auto ids = windows_named("窗口测试");
    ASSERT_EQ(ids.size(), 1u);
    const auto position = [&] {
        const std::string geometry = server_->tool("xdotool getwindowgeometry " + ids.front());
        return geometry.substr(geometry.find("Position: ") + 10, geometry.find(" (screen") - geometry.find("Position: ") - 10);
    };
    ASSERT_EQ(position(), "280,92");

    server_->tool("xdotool mousemove 400 110 mousedown 1");
    ASSERT_TRUE(program.wait_printed("moving", 30)) << program.errors();
    server_->tool("xdotool mousemove 450 160 && xdotool mousemove 500 210 && xdotool mouseup 1");
    EXPECT_TRUE(testing_support::wait_until([&] { return position() == "380,192"; }, 10)) << position();
    // The press has ended: the window stays where it was dropped.
    server_->tool("xdotool mousemove 700 500");
    EXPECT_EQ(position(), "380,192");
}

// A page server on the loopback interface: serves one page and takes the reports
// that page sends back (GET /report?TEXT).
class PageServer {
public:
    explicit PageServer(std::string html) : html_(std::move(html)) {
        socket_ = testing_support::listen_on_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        stop_ = true;
        thread_.join();
        ::close(socket_);
    }
    int port() const { return port_; }
    std::vector<std::string> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            const auto path_start = request.find(' ') + 1;
            const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
            std::string body = "ok";
            if (path.rfind("/report?", 0) == 0) {
                std::lock_guard lock(mutex_);
                reports_.push_back(unescaped(path.substr(8)));
            } else {
                body = html_;
            }
            const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                         "Content-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    static std::string unescaped(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    std::string html_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

TEST_F(RealWindow, OnlyTheProgramsOwnPageReachesTheHostApi) {
    PageServer server(R"(<!DOCTYPE html><html><body><script>
        function report(text) { fetch('/report?' + encodeURIComponent(text)); }
        window.addEventListener('pywebviewready', function () {
            window.pywebview.api.print('from_http').then(
                function () { report('resolved'); },
                function (e) { report('rejected: ' + e.message); });
        });
    </script></body></html>)");
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port());
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
when_ready(async function () {
    await say('leaving');
    location.href = ')JS" + address + R"JS(/page';
});
)JS"));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("leaving")) << program.errors();
    ASSERT_TRUE(testing_support::wait_until([&] { return !server.reports().empty(); }, 60));
    EXPECT_EQ(server.reports().front(), "rejected: the host API does not answer pages from " + address);
    EXPECT_FALSE(program.printed("from_http"));
}

TEST_F(RealWindow, PasteReadsTheDesktopsClipboard) {
    const struct {
        std::optional<std::string> clipboard;
        std::string pasted;
    } cases[] = {
        {"剪贴板 \"text\" \\ 2", "剪贴板 \"text\" \\ 2"},
        {std::nullopt, ""},  // nobody owns the clipboard: empty text
    };
    for (const auto& c : cases) {
        XServer server;  // a clipboard of its own for each case
        if (c.clipboard)
            server.tool("printf %s " + testing_support::shell_quoted(*c.clipboard) +
                        " | xclip -selection clipboard >/dev/null");
        WindowProgram program(WX_MAIN_EXE, page(R"JS(
when_ready(async function (api) { await say('paste', '[' + await api.paste() + ']'); });
)JS"));
        program.start(server.display());
        EXPECT_EQ(program.wait_printed("paste"), "[" + c.pasted + "]") << program.errors();
    }
}

TEST_F(RealWindow, CommandLineCallsRunOnceThePageHasLoaded) {
    WindowProgram program(WX_MAIN_EXE, page("when_ready(async function () { await say('ready'); });"));
    program.start(server_->display(), {"--call", "test_env", "--call", "print", R"(["from the command line"])",
                                       "--call", "close"});
    EXPECT_EQ(program.wait_exit(60), 0) << program.errors();
    const std::string log = program.log();
    EXPECT_NE(log.find("=> test_env \"test\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[from js] from the command line"), std::string::npos) << log;
    EXPECT_EQ(program.errors().find("headless"), std::string::npos);
}

TEST_F(RealWindow, WithoutADisplayItRunsHeadlessWithANote) {
    for (const std::string display : {"", ":9999"}) {  // none named; one that is not there
        WindowProgram program(WX_MAIN_EXE, page(""));
        program.start(display, {"--fast", "--call", "test_env"});
        EXPECT_EQ(program.wait_exit(60), 0) << display;
        EXPECT_NE(program.errors().find("running headless"), std::string::npos) << program.errors();
        EXPECT_NE(program.log().find("=> test_env \"test\"\n"), std::string::npos) << program.log();
    }
}

// --- tasks from the window, on the simulated desktop ----------------------------------

// A page whose write_history hands every status line back through print.
constexpr const char* history_page = R"JS(
function write_history(text, kind) { say('history', text, kind); }
)JS";

TEST_F(RealWindow, StatusLinesReachTheHistoryWithTheirExactText) {
    // A poster whose name holds what a script text must never take as its own.
    const std::string nickname = "引号\"'\\ \u2028 <b>x</b> 😀";
    WindowProgram program(WX_MAIN_EXE, page(std::string(history_page) + R"JS(
when_ready(async function (api) {
    await api.update_dict('moment_num', '1');
    await api.moment_run();
    await say('ended');
});
)JS"));
    const fs::path scenario = program.work() / "scenario.json";
    testing_support::write_file(scenario, nlohmann::json{
        {"instances", {{{"signed_in", true}, {"older_posts", 5},
                        {"moments", {{{"nickname", nickname}, {"text", "今天"}}}}}}}}.dump());
    program.start(server_->display(), {"--fast", "--sim-scenario", scenario.string()});
    ASSERT_TRUE(program.wait_printed("ended")) << program.errors() << program.log();
    std::vector<std::string> history;
    std::istringstream lines(program.log());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[from js] history ", 0) == 0) history.push_back(line.substr(18));
    const std::regex time("^\\d\\d:\\d\\d:\\d\\d : ");
    ASSERT_GE(history.size(), 3u) << program.log();
    EXPECT_TRUE(std::regex_search(history.front(), time)) << history.front();
    EXPECT_EQ(std::regex_replace(history.front(), time, ""), "朋友圈点赞 任务开始 i ");
    const std::string liked = "点赞: [" + nickname + "], 已完成数量[1] n ";
    EXPECT_NE(std::find_if(history.begin(), history.end(),
                           [&](const std::string& line) { return std::regex_replace(line, time, "") == liked; }),
              history.end())
        << program.log();
    EXPECT_EQ(std::regex_replace(history.back(), time, ""), "任务结束 w ");
}

TEST_F(RealWindow, ShiftPressedAnywhereStopsATaskStartedFromTheWindow) {
    WindowProgram program(WX_MAIN_EXE, page(std::string(history_page) + R"JS(
when_ready(async function (api) {
    api.moment_run().then(function () { say('moment_run_ended'); });
});
)JS"));
    program.start(server_->display());  // real time: the real Shift listener
    ASSERT_TRUE(program.wait_logged("朋友圈点赞 任务开始 i", 60)) << program.errors();
    // The listener is set once the task has started its run: press until it has seen one.
    ASSERT_TRUE(testing_support::wait_until(
        [&] {
            server_->tool("xdotool key shift");
            return program.log().find("手动退出, 任务结束 e") != std::string::npos;
        },
        60, 0.2))
        << program.log();
    // The page's history has the line, and the task's call never completes.
    EXPECT_TRUE(program.wait_logged(" : 手动退出, 任务结束 e", 30)) << program.log();
    EXPECT_FALSE(program.printed("moment_run_ended"));
    EXPECT_EQ(program.log().find("任务结束 w"), std::string::npos);
}

TEST_F(RealWindow, RealPageWithATaskRunning) {
    WindowProgram program(WX_MAIN_EXE, "");
    program.use_page_of(fs::path(WX_SOURCE_DIR) / "ui");
    program.start(server_->display(), {"--call", "update_dict", R"(["moment_delay_time", "1"])", "--call",
                                       "moment_run"});
    // A few posts liked, and the splash window gone: the page as the user sees it.
    ASSERT_TRUE(program.wait_logged("已完成数量[3]", 120)) << program.errors() << program.log();
    ASSERT_TRUE(testing_support::wait_until([&] { return windows_named("加载过程").empty(); }, 60));
    EXPECT_GT(fs::file_size(screenshot("real_page_task.png")), 0u);
}

TEST_F(RealWindow, SignInWindowOpensFramelessAndItsCloseControlClosesIt) {
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
when_ready(async function (api) { await api.open_wechat_login(); await say('opened'); });
)JS"));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("opened")) << program.errors() << program.log();
    std::vector<std::string> ids;
    ASSERT_TRUE(testing_support::wait_until([&] { return !(ids = windows_named("微信扫码登录")).empty(); }, 60));
    const std::string geometry = server_->tool("xdotool getwindowgeometry " + ids.front());
    EXPECT_NE(geometry.find("Geometry: 480x520"), std::string::npos) << geometry;
    const std::string hints = server_->tool("xprop -id " + ids.front() + " _MOTIF_WM_HINTS");
    EXPECT_NE(hints.find("= 0x2, 0x0,"), std::string::npos) << hints;

    // The close control sits in the top right corner, 24 × 24 inside 15 and 10 pixels of
    // space: click its middle until the window has gone (it is added once the first page
    // has loaded).
    std::smatch position;
    const std::regex at("Position: (\\d+),(\\d+)");
    ASSERT_TRUE(std::regex_search(geometry, position, at)) << geometry;
    const int x = std::stoi(position[1]) + 480 - 27, y = std::stoi(position[2]) + 22;
    EXPECT_TRUE(testing_support::wait_until(
        [&] {
            server_->tool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
            return windows_named("微信扫码登录").empty();
        },
        60, 0.5));
    EXPECT_FALSE(program.exited());
    EXPECT_TRUE(testing_support::wait_until([&] { return windows_named("窗口测试").size() == 1u; }, 10))
        << program.errors();
}

}  // namespace
