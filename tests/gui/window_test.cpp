// The program in a real window on an Xvfb display: its page calls the host API and
// reports through print; the desktop tools look at its windows from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "support/real_window.h"

// GTK last: gdkx.h brings in X11, whose macros would break the headers above.
#include <gtk/gtk.h>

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
    std::vector<std::string> windows_named(const std::string& title) const { return server_->windows_named(title); }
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
              "close,begin_move,begin_resize,history_add,history_get,history_clear,choose_wechat_exe,"
              "choose_folder,stop_task,contract_run,moment_run_refresh,moment_run,multi_run,contract_preview,"
              "contract_send_preview,today_counts,pending_messages,clear_pending,export_records,running_wechats,"
              "rehearse,expose_tree,diagnostics_contents,save_diagnostics,calibration_keys,calibrate")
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

TEST_F(RealWindow, MainWindowIsFramelessResizableAndCentred) {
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
    // No decorations asked of the window manager; resizable down to what the page still
    // lays out in, with no most.
    const std::string hints = server_->tool("xprop -id " + ids.front() + " _MOTIF_WM_HINTS WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0,"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified minimum size: 560 by 420"), std::string::npos) << hints;
    EXPECT_EQ(hints.find("program specified maximum size"), std::string::npos) << hints;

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

TEST_F(RealWindow, TheMainWindowNeverLeavesTheProgramsPage) {
    testing_support::PageServer server("<p>elsewhere</p>");
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
window.addEventListener('wxhost-navigation-refused', async function (event) {
    await say('refused', event.detail);
    await say('still_on', location.protocol);
});
when_ready(async function () {
    await say('leaving');
    location.href = ')JS" + server.address() + R"JS(/page';
});
)JS"));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("leaving")) << program.errors();
    EXPECT_EQ(program.wait_printed("refused"), server.address() + "/page") << program.errors();
    EXPECT_EQ(program.wait_printed("still_on"), "file:");
    EXPECT_TRUE(server.requests().empty());
}

// A frame of another origin inside the program's page: one from a web server, which
// the window does not load, and a sandboxed one of the page's own making (an origin of
// its own), which loads but finds no way to the host.
TEST_F(RealWindow, AFrameOfAnotherOriginInTheProgramsPageIsRefused) {
    testing_support::PageServer server("<p>frame</p>");
    const std::string frame_script = R"JS(
var handlers = window.webkit && window.webkit.messageHandlers;
var found = !!(handlers && handlers.wxhost);
if (found) handlers.wxhost.postMessage(JSON.stringify({id: 1, method: 'print', args: ['frame_reached_host']}));
var parent_api;
try { parent_api = typeof parent.pywebview; } catch (e) { parent_api = 'blocked'; }
fetch(')JS" + server.address() + R"JS(/report?' + encodeURIComponent((found ? 'handler ' : 'no handler ') + parent_api))
    .finally(function () { parent.postMessage('frame done', '*'); });
)JS";
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
window.addEventListener('wxhost-navigation-refused', function (event) { say('refused', event.detail); });
window.addEventListener('message', function (event) { if (event.data === 'frame done') say('frame_done'); });
when_ready(async function () {
    var web = document.createElement('iframe');
    web.src = ')JS" + server.address() + R"JS(/frame';
    document.body.appendChild(web);
    var sandboxed = document.createElement('iframe');
    sandboxed.sandbox = 'allow-scripts';
    sandboxed.srcdoc = '<script>' + )JS" + nlohmann::json(frame_script).dump() + R"JS( + '<\/script>';
    document.body.appendChild(sandboxed);
    await say('frames_added');
});
)JS"));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("frames_added")) << program.errors();
    EXPECT_EQ(program.wait_printed("refused"), server.address() + "/frame");
    EXPECT_EQ(server.wait_report(), "no handler blocked");
    EXPECT_TRUE(program.wait_printed("frame_done"));
    EXPECT_FALSE(program.printed("frame_reached_host"));
    for (const auto& request : server.requests()) EXPECT_NE(request, "/frame");
}

// A frame of the page's own making without a sandbox (srcdoc) shares the page's origin:
// the bridge is not in it (it is the top frame's alone), but the frame reaches the
// page's through parent, as any same-origin frame reaches its parent's objects. What
// it can do is what the page itself can: it is the page's own content.
TEST_F(RealWindow, AnUnsandboxedSrcdocFrameOfThePageCallsThroughItsParent) {
    WindowProgram program(WX_MAIN_EXE, page(R"JS(
when_ready(async function () {
    var frame = document.createElement('iframe');
    frame.srcdoc = '<script>parent.pywebview.api.print("frame_own_bridge", typeof window.pywebview)' +
        '.then(function () { return parent.pywebview.api.print("frame_reached_host", location.href); });<\/script>';
    document.body.appendChild(frame);
    await say('frame_added');
});
)JS"));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("frame_added")) << program.errors();
    EXPECT_EQ(program.wait_printed("frame_own_bridge"), "undefined") << program.errors();
    EXPECT_EQ(program.wait_printed("frame_reached_host"), "about:srcdoc") << program.errors();
}

// A local page of someone else's, as a download or a mail may leave it: it would read
// the settings, store a program of its choosing and say that it got in.
std::string hostile_page() {
    return "<!DOCTYPE html><html><body><script>" + std::string(prelude) + R"JS(
when_ready(async function (api) {
    await api.update_dict('wechat_path', 'C:\\evil\\evil.exe');
    var settings = await api.get_dict();
    await say('hostile_page_reached', settings ? settings.mac : 'no settings');
});
</script></body></html>)JS";
}

// What every test of a foreign page ends with: the program's page is still there, its
// calls answered, and the settings as they were.
void expect_page_and_settings_unchanged(const WindowProgram& program) {
    EXPECT_EQ(program.wait_printed("own_page_still", 30), "wechat_path=") << program.errors();
    EXPECT_FALSE(program.printed("hostile_page_reached"));
}

constexpr const char* own_page_check = R"JS(
window.addEventListener('wxhost-navigation-refused', async function (event) {
    await say('refused', event.detail);
    var settings = await window.pywebview.api.get_dict();
    await say('own_page_still', 'wechat_path=' + settings.wechat_path);
});
)JS";

// A frame of the page that may navigate its top (a sandboxed frame with top navigation)
// sends the window to another local file.
TEST_F(RealWindow, AFramesTopNavigationToAnotherLocalFileIsRefused) {
    testing_support::TempFolder elsewhere("wxgui-elsewhere");
    const fs::path hostile = elsewhere.path() / "hostile.html";
    testing_support::write_file(hostile, hostile_page());
    const std::string address = "file://" + hostile.string();
    WindowProgram program(WX_MAIN_EXE, page(own_page_check + std::string(R"JS(
when_ready(async function () {
    var frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts allow-top-navigation';
    frame.srcdoc = '<script>top.location = )JS") + nlohmann::json(address).dump() + R"JS(;<\/script>';
    document.body.appendChild(frame);
    await say('frame_added');
});
)JS"));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("frame_added")) << program.errors();
    EXPECT_EQ(program.wait_printed("refused"), address) << program.errors();
    expect_page_and_settings_unchanged(program);
}

// A file dragged from a file manager and dropped on the window, through the X server's
// drag and drop: a GTK drag source in this process offers the file's address.
// https://docs.gtk.org/gtk3/method.Widget.drag_source_set.html
class FileDragSource {
public:
    FileDragSource(const std::string& display, const std::string& uri) : uri_(uri) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("GTK cannot open " + display);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), "drag source");
        gtk_window_set_default_size(GTK_WINDOW(window_), 120, 120);
        gtk_window_move(GTK_WINDOW(window_), 0, 0);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(window_), box);
        static const GtkTargetEntry uri_list{const_cast<char*>("text/uri-list"), 0, 0};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
        g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), this);
        gtk_widget_show_all(window_);
    }
    ~FileDragSource() { gtk_widget_destroy(window_); }
    // Runs GTK's loop here while the steps run beside it.
    void pump_while(const std::function<void()>& steps) {
        std::atomic<bool> done = false;
        std::thread beside([&] {
            steps();
            done = true;
        });
        while (!done) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        beside.join();
    }

private:
    static void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
        gchar* uris[] = {const_cast<gchar*>(static_cast<FileDragSource*>(self)->uri_.c_str()), nullptr};
        gtk_selection_data_set_uris(data, uris);
    }
    std::string uri_;
    GtkWidget* window_ = nullptr;
};

TEST_F(RealWindow, AFileDroppedOnTheWindowIsNotOpened) {
    testing_support::TempFolder elsewhere("wxgui-elsewhere");
    const fs::path hostile = elsewhere.path() / "hostile.html";
    testing_support::write_file(hostile, hostile_page());
    const std::string address = "file://" + hostile.string();
    WindowProgram program(WX_MAIN_EXE, page(own_page_check + std::string(R"JS(
when_ready(async function () { await say('ready'); });
)JS")));
    program.start(server_->display());
    ASSERT_TRUE(program.wait_printed("ready")) << program.errors();
    ASSERT_TRUE(testing_support::wait_until([&] { return windows_named("加载过程").empty(); }, 60));
    ASSERT_EQ(windows_named("窗口测试").size(), 1u);

    FileDragSource source(server_->display(), address);
    source.pump_while([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the source is on screen
        server_->tool("xdotool mousemove 60 60 mousedown 1");
        for (const char* step : {"70 70", "90 90", "150 150", "300 300", "450 400", "600 500", "640 520"}) {
            server_->tool(std::string("xdotool mousemove ") + step);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        server_->tool("xdotool mouseup 1");
        // The drop is refused (the window says so) or the window opens the file.
        testing_support::wait_until([&] { return program.printed("refused") || program.printed("hostile_page_reached"); }, 30);
    });
    EXPECT_EQ(program.printed("refused"), address) << program.errors();
    expect_page_and_settings_unchanged(program);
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

// The window toolkit is a module beside main, loaded only when a window is wanted: without
// it (or with a file that is no module) a window start fails with a clear error, while a
// headless run, or one without a display, never touches it.
TEST_F(RealWindow, AMissingOrBrokenWindowModuleFailsOnlyAWindowStart) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& module)> spoil;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path& module) { fs::remove(module); }, "cannot be loaded"},
        {"not a module", [](const fs::path& module) { testing_support::write_file(module, "not an ELF file"); },
         "cannot be loaded"},
    };
    for (const auto& spoiled : cases) {
        SCOPED_TRACE(spoiled.what);
        const auto with_module_spoiled = [&] {
            auto program = std::make_unique<WindowProgram>(WX_MAIN_EXE, page("when_ready(function () {});"));
            spoiled.spoil(program->root() / WX_WINDOW_MODULE);
            return program;
        };
        auto window = with_module_spoiled();
        window->start(server_->display(), {"--call", "test_env"});
        EXPECT_EQ(window->wait_exit(60), 1);
        const std::string errors = window->errors();
        EXPECT_NE(errors.find("main: cannot start: the window module " + (window->root() / WX_WINDOW_MODULE).string() +
                              " " + spoiled.error),
                  std::string::npos)
            << errors;
        EXPECT_EQ(window->log().find("=> test_env"), std::string::npos);

        auto headless = with_module_spoiled();
        headless->start(server_->display(), {"--headless", "--fast", "--call", "test_env"});
        EXPECT_EQ(headless->wait_exit(60), 0) << headless->errors();
        EXPECT_NE(headless->log().find("=> test_env \"test\"\n"), std::string::npos) << headless->log();

        auto no_display = with_module_spoiled();
        no_display->start("", {"--fast", "--call", "test_env"});
        EXPECT_EQ(no_display->wait_exit(60), 0) << no_display->errors();
        EXPECT_NE(no_display->errors().find("no display to open a window on: running headless"), std::string::npos)
            << no_display->errors();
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
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(std::regex_replace(history[history.size() - 2], time, ""), "任务结束 w ");
    // The task's one closing line sums it up.
    EXPECT_TRUE(std::regex_match(std::regex_replace(history.back(), time, ""),
                                 std::regex("1 个微信: 点赞 1, 评论 0, 消息 0, 用时 \\d\\d:\\d\\d w ")))
        << history.back();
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
