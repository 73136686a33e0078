// The program's own page in a real WebKitGTK window on an Xvfb display: the layout of
// every tab, a screen lower than the window, and a value typed just before closing.
// A probe script added after the page reports what it measures through print.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "store/db_conn.h"
#include "support/real_window.h"

using testing_support::WindowProgram;
using testing_support::XServer;

namespace fs = std::filesystem;

namespace {

// Runs once the page has read its settings (its fields are enabled) and has heard every
// answer to the calls it made on starting: probe(api) and say(tag, value) as in the other
// window tests.
constexpr const char* probe_prelude = R"JS(
// The host calls the page has made and not yet heard back from. The page's start-up
// answers come one by one (the settings, today's counts, the kept history), and each
// changes the layout as it is shown: today's counts, shown after the settings on a
// loaded machine, had WebKit lay the settings card out again 17 px lower than the
// layout a probe measured just before them. So the probe waits for the last of them.
// This script runs in the body, before the page's DOMContentLoaded handler makes its
// first call; the bridge's object is there from the document's start.
var outstandingCalls = 0;
(function countCalls() {
    var api = window.pywebview.api;
    Object.keys(api).forEach(function (name) {
        var call = api[name];
        api[name] = function () {
            ++outstandingCalls;
            return call.apply(api, arguments).finally(function () { --outstandingCalls; });
        };
    });
})();
// Says it once what the page shows has been painted, so that a screenshot the test takes
// on hearing it shows that state.
function painted() {
    return new Promise(function (resolve) {
        requestAnimationFrame(function () { requestAnimationFrame(function () { setTimeout(resolve, 0); }); });
    });
}
function say(tag, value) {
    return painted().then(function () { return window.pywebview.api.print(tag, JSON.stringify(value)); });
}
// Resolves once test() holds, looking every 50 ms.
function waitFor(test) {
    return new Promise(function (resolve) {
        var timer = setInterval(function () { if (test()) { clearInterval(timer); resolve(); } }, 50);
    });
}
// The middle of an element, [x, y], in the page.
function middle(selector) {
    var r = document.querySelector(selector).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
}
function measure() {
    var card = document.getElementById('settings').getBoundingClientRect();
    var outside = [];
    document.querySelectorAll('.panel:not([hidden]) *').forEach(function (el) {
        var r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) return;
        if (r.left < card.left - 0.5 || r.right > card.right + 0.5 || r.top < card.top - 0.5 || r.bottom > card.bottom + 0.5)
            outside.push(el.tagName + '.' + el.className);
    });
    var history = document.querySelector('.history-box').getBoundingClientRect();
    return { outside: outside, width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight,
             innerWidth: innerWidth, innerHeight: innerHeight, historyBottom: history.bottom + scrollY,
             historyHeight: history.height };
}
window.addEventListener('pywebviewready', function () {
    var wait = setInterval(function () {
        var field = document.querySelector('[data-key="moment_num"]');
        if (!field || field.disabled || outstandingCalls > 0) return;
        clearInterval(wait);
        probe(window.pywebview.api).catch(function (e) { say('probe_error', String(e)); });
    }, 50);
});
)JS";

class RealPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = testing_support::missing_program({"Xvfb", "xdotool", "import"}))
            GTEST_SKIP() << *missing << " is not installed (scripts/setup installs it)";
    }
    // The program with its real page and the probe after it. notice_confirmed: the user
    // has confirmed the notice on WeChat's rules before (else it covers the page at first).
    std::unique_ptr<WindowProgram> program_with_probe(const std::string& probe, bool notice_confirmed = true) {
        auto program = std::make_unique<WindowProgram>(WX_MAIN_EXE, "");
        if (notice_confirmed) {
            // The program fills in every other setting of a database that lacks it.
            store::db_conn::Connection db((program->work() / "app.db").string(), std::chrono::seconds(5));
            db.execute("CREATE TABLE dict (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)");
            db.execute("INSERT INTO dict (key, value) VALUES ('safety_notice_confirmed', '1')");
        }
        program->use_page_of(fs::path(WX_SOURCE_DIR) / "ui");
        const fs::path common = program->root() / "ui" / "h_common.html";
        testing_support::write_file(common, testing_support::read_file(common) + "<script>\n" +
                                                std::string(probe_prelude) + probe + "\n</script>\n");
        return program;
    }
    static std::string screenshot(const XServer& server, const std::string& name) {
        const fs::path folder = WX_ARTIFACTS_DIR;
        fs::create_directories(folder);
        const fs::path file = folder / name;
        server.tool("import -window root " + testing_support::shell_quoted(file.string()));
        return file.string();
    }
    static bool splash_gone(const XServer& server) {
        return testing_support::wait_until([&] { return server.windows_named("加载过程").empty(); }, 60);
    }
    // The main window's top left corner on the screen.
    static std::pair<int, int> window_origin(const XServer& server) {
        const auto ids = server.windows_named("窗口测试");
        if (ids.size() != 1) return {-1, -1};
        std::smatch position;
        const std::string geometry = server.tool("xdotool getwindowgeometry " + ids.front());
        if (!std::regex_search(geometry, position, std::regex("Position: (\\d+),(\\d+)"))) return {-1, -1};
        return {std::stoi(position[1]), std::stoi(position[2])};
    }
    // A point of the page, [x, y], as xdotool's screen coordinates.
    static std::string on_screen(std::pair<int, int> origin, const nlohmann::json& point) {
        return std::to_string(origin.first + point[0].get<int>()) + " " +
               std::to_string(origin.second + point[1].get<int>());
    }
    // A click of the primary button on a point of the page.
    static void click(const XServer& server, std::pair<int, int> origin, const nlohmann::json& point) {
        server.tool("xdotool mousemove " + on_screen(origin, point) + " click 1");
    }
    static nlohmann::json printed_json(const WindowProgram& program, const std::string& tag) {
        const auto text = program.wait_printed(tag);
        if (!text) return nullptr;
        return nlohmann::json::parse(*text, nullptr, false);
    }
};

}  // namespace

// Each tab, clicked as a user would, measured in WebKitGTK: no element outside the
// settings card, nothing wider or taller than the window; a screenshot of each tab.
TEST_F(RealPage, EveryTabFitsItsCardInWebKitGtk) {
    XServer server;
    auto program = program_with_probe(R"JS(
async function probe(api) {
    document.querySelectorAll('.tab').forEach(function (tab) {
        tab.addEventListener('click', function () {
            requestAnimationFrame(function () {
                setTimeout(function () { say('layout_' + tab.dataset.panel, measure()); }, 50);
            });
        });
    });
    var tabs = {};
    document.querySelectorAll('.tab').forEach(function (tab) { tabs[tab.dataset.panel] = middle('#' + tab.id); });
    await say('tabs', tabs);
}
)JS");
    program->start(server.display());
    const auto tabs = printed_json(*program, "tabs");
    ASSERT_TRUE(tabs.is_object()) << program->errors() << program->log();
    ASSERT_TRUE(splash_gone(server));
    const auto origin = window_origin(server);
    for (const std::string tab : {"moment", "refresh", "contract", "multi"}) {
        click(server, origin, tabs[tab]);
        const auto layout = printed_json(*program, "layout_" + tab);
        ASSERT_TRUE(layout.is_object()) << tab << program->errors() << program->log();
        EXPECT_EQ(layout["outside"], nlohmann::json::array()) << tab;
        EXPECT_LE(layout["width"], layout["innerWidth"]) << tab;
        EXPECT_LE(layout["height"], layout["innerHeight"]) << tab;
        EXPECT_EQ(layout["innerHeight"], 840) << tab;
        screenshot(server, "gtk_tab_" + tab + ".png");
    }
}

// A screen lower than the window: the window takes the work area's height (Xvfb has no
// panels: the whole screen), and what does not fit is reached by scrolling the page.
TEST_F(RealPage, OnALowScreenTheWindowTakesTheWorkAreaAndThePageScrolls) {
    const struct {
        int width, height;
        bool scrolls;
    } screens[] = {{1366, 768, false}, {1024, 540, true}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        XServer server(screen.width, screen.height);
        auto program = program_with_probe(R"JS(
async function probe(api) {
    var before = measure();
    window.scrollTo(0, document.documentElement.scrollHeight);
    await new Promise(function (resolve) { requestAnimationFrame(function () { setTimeout(resolve, 50); }); });
    before.scrolledBottom = scrollY + innerHeight;
    before.titleTop = document.querySelector('.titlebar').getBoundingClientRect().top;
    await say('low', before);
}
)JS");
        program->start(server.display());
        const auto low = printed_json(*program, "low");
        ASSERT_TRUE(low.is_object()) << program->errors() << program->log();
        EXPECT_EQ(low["innerHeight"], screen.height);
        EXPECT_EQ(low["height"].get<int>() > screen.height, screen.scrolls) << low.dump();
        // Scrolled to its end, the page shows the history's foot, and the title bar stays.
        EXPECT_GE(low["scrolledBottom"].get<double>() + 1, low["historyBottom"].get<double>()) << low.dump();
        EXPECT_EQ(low["titleTop"], 0);
        EXPECT_GE(low["historyHeight"].get<double>(), 199);
        const auto ids = server.windows_named("窗口测试");
        ASSERT_EQ(ids.size(), 1u);
        const std::string geometry = server.tool("xdotool getwindowgeometry " + ids.front());
        EXPECT_NE(geometry.find("Geometry: 720x" + std::to_string(screen.height)), std::string::npos) << geometry;
        ASSERT_TRUE(splash_gone(server));
        screenshot(server, "gtk_low_screen_" + std::to_string(screen.height) + ".png");
    }
}

// A value typed into a field, then the window's × clicked at once: the value is in
// app.db when the program has ended.
//
// WebKit's UI process holds key events in a queue of their own, handing the page one
// at a time as the page answers the one before, and sends mouse events beside them
// (WebPageProxy::didReceiveEvent in WebKit's UIProcess/WebPageProxy.cpp). So on a
// loaded machine a click sent after the keys can reach the page before the last keys
// do, and keys sent after a click before the click has focused the field. Each step
// therefore waits until the page tells that the one before has arrived: the field has
// the focus, then the page has the whole value (its own input handler, registered
// first, has started that value's save). The × click follows at once, while that save
// may still be on its way to the host.
TEST_F(RealPage, AValueTypedJustBeforeClosingIsSaved) {
    XServer server;
    auto program = program_with_probe(R"JS(
async function probe(api) {
    var field = document.querySelector('[data-key="moment_num"]');
    var focused = new Promise(function (resolve) { field.addEventListener('focus', resolve); });
    var typed = new Promise(function (resolve) {
        field.addEventListener('input', function () { if (field.value === '4321') resolve(); });
    });
    await say('targets', { field: middle('[data-key="moment_num"]'), close: middle('#window-close') });
    await focused;
    await api.print('focused', 'true');
    await typed;
    await api.print('typed', 'true');
}
)JS");
    program->start(server.display());
    const auto targets = printed_json(*program, "targets");
    ASSERT_TRUE(targets.is_object()) << program->errors() << program->log();
    ASSERT_TRUE(splash_gone(server));
    const auto origin = window_origin(server);
    ASSERT_GE(origin.first, 0);
    click(server, origin, targets["field"]);
    ASSERT_TRUE(program->wait_printed("focused")) << program->errors() << program->log();
    server.tool("xdotool key ctrl+a type 4321");
    ASSERT_TRUE(program->wait_printed("typed")) << program->errors() << program->log();
    click(server, origin, targets["close"]);
    ASSERT_EQ(program->wait_exit(60), 0) << program->errors();

    // The settings as the program reads them from the same working directory.
    WindowProgram reader(WX_MAIN_EXE, "");
    const auto db = program->work() / "app.db";
    ASSERT_TRUE(fs::exists(db));
    fs::copy_file(db, reader.work() / "app.db");
    reader.start("", {"--headless", "--call", "get_dict"});
    ASSERT_EQ(reader.wait_exit(60), 0) << reader.errors();
    EXPECT_NE(reader.log().find(R"("moment_num":"4321")"), std::string::npos) << reader.log() << program->log();
}

// A job started from the command line shows as running in the real page with its
// progress; a second start is refused by the host; 停止, clicked, ends the job at once
// in the middle of its ten-minute pause after a like.
TEST_F(RealPage, ARunningJobIsShownRefusesASecondStartAndStopsAtOnce) {
    XServer server;
    auto program = program_with_probe(R"JS(
function shown(id) { return document.getElementById(id).textContent; }
async function probe(api) {
    var history = document.getElementById('history');
    await waitFor(function () { return /已完成数量\[1\]/.test(history.textContent); });
    await api.moment_run();  // a second start while the first runs
    await waitFor(function () { return /已有任务在运行/.test(history.textContent); });
    await say('running', { bar: !document.getElementById('runbar').hidden, job: shown('run-job'),
        progress: shown('run-progress'), others_wait: document.querySelector('[data-run="contract_run"]').disabled,
        stop: middle('#run-stop') });
    await waitFor(function () { return document.getElementById('runbar').hidden; });
    var lines = Array.prototype.map.call(history.querySelectorAll('.line .text'), function (l) { return l.textContent; });
    await say('stopped', { lines: lines, start_ready: !document.querySelector('[data-run="moment_run"]').disabled });
}
)JS");
    program->start(server.display(), {"--call", "update_dict", R"(["moment_delay_time", "600"])", "--call",
                                      "moment_run"});
    const auto running = printed_json(*program, "running");
    ASSERT_TRUE(running.is_object()) << program->errors() << program->log();
    EXPECT_EQ(running["bar"], true);
    EXPECT_EQ(running["job"], "朋友圈点赞");
    EXPECT_EQ(running["progress"], "第 1 个微信 · 已点赞 1 / 100");
    EXPECT_EQ(running["others_wait"], true);
    ASSERT_TRUE(splash_gone(server));
    screenshot(server, "gtk_running.png");
    const auto clicked = std::chrono::steady_clock::now();
    click(server, window_origin(server), running["stop"]);

    const auto stopped = printed_json(*program, "stopped");
    ASSERT_TRUE(stopped.is_object()) << program->errors() << program->log();
    // Well within the ten minutes' pause.
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(60));
    const auto lines = stopped["lines"].get<std::vector<std::string>>();
    auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("朋友圈点赞 任务开始"), 1) << stopped.dump();
    EXPECT_EQ(count("已有任务在运行, 请先停止当前任务"), 1) << stopped.dump();
    EXPECT_EQ(count("手动退出, 任务结束"), 1) << stopped.dump();
    EXPECT_EQ(count("已完成数量[2]"), 0) << stopped.dump();
    EXPECT_NE(lines.back().find("已停止"), std::string::npos) << stopped.dump();
    EXPECT_EQ(stopped["start_ready"], true);
    EXPECT_TRUE(program->wait_logged("=> moment_run aborted", 30)) << program->log();
}

// Multi-open from its button in WebKitGTK: the page's own dialog says that every WeChat
// will be closed; once confirmed and done, the path found shows in its field.
TEST_F(RealPage, MultiOpenAsksFirstAndThenShowsThePathItFound) {
    XServer server;
    auto program = program_with_probe(R"JS(
async function probe(api) {
    await say('tab', middle('#tab-multi'));
    await waitFor(function () { return !document.getElementById('panel-multi').hidden; });
    await say('start', middle('[data-run="multi_run"]'));
    await waitFor(function () { return !document.getElementById('dialog').hidden; });
    await say('dialog', { text: document.getElementById('dialog').textContent, ok: middle('#dialog-ok') });
    var path = document.querySelector('[data-key="wechat_path"]');
    await waitFor(function () { return path.value !== ''; });
    await say('path', path.value);
}
)JS");
    program->start(server.display());
    const auto tab = printed_json(*program, "tab");
    ASSERT_TRUE(tab.is_array()) << program->errors() << program->log();
    ASSERT_TRUE(splash_gone(server));
    const auto origin = window_origin(server);
    click(server, origin, tab);
    const auto start = printed_json(*program, "start");
    ASSERT_TRUE(start.is_array()) << program->errors() << program->log();
    click(server, origin, start);
    const auto dialog = printed_json(*program, "dialog");
    ASSERT_TRUE(dialog.is_object()) << program->errors() << program->log();
    EXPECT_NE(dialog["text"].get<std::string>().find("所有正在运行的微信都会被关闭"), std::string::npos) << dialog.dump();
    EXPECT_FALSE(program->log().find("Terminating WeChat") != std::string::npos) << "ended WeChat before the answer";
    screenshot(server, "gtk_dialog_multi.png");
    click(server, origin, dialog["ok"]);
    EXPECT_EQ(program->wait_printed("path"), "\"C:\\\\Program Files\\\\Tencent\\\\WeChat\\\\WeChat.exe\"")
        << program->log();
    screenshot(server, "gtk_multi_path.png");
}

// The real page's title bar moves the frameless window: a press on it (not on its
// buttons) asks the host to begin the window manager's move.
TEST_F(RealPage, DraggingTheTitleBarMovesTheWindow) {
    XServer server;
    auto program = program_with_probe(R"JS(
async function probe(api) {
    var begin_move = api.begin_move;
    api.begin_move = function () {
        return begin_move.apply(api, arguments).then(function (value) { say('moving', true); return value; });
    };
    var r = document.querySelector('.brand-name').getBoundingClientRect();
    await say('brand', [Math.round(r.right + 60), Math.round(r.top + r.height / 2)]);
}
)JS");
    program->start(server.display());
    const auto brand = printed_json(*program, "brand");
    ASSERT_TRUE(brand.is_array()) << program->errors() << program->log();
    ASSERT_TRUE(splash_gone(server));
    const auto origin = window_origin(server);
    server.tool("xdotool mousemove " + on_screen(origin, brand) + " mousedown 1");
    ASSERT_TRUE(program->wait_printed("moving", 30)) << program->errors() << program->log();
    const auto moved = nlohmann::json::array({brand[0].get<int>() + 100, brand[1].get<int>() + 100});
    const auto halfway = nlohmann::json::array({brand[0].get<int>() + 50, brand[1].get<int>() + 50});
    server.tool("xdotool mousemove " + on_screen(origin, halfway) + " && xdotool mousemove " + on_screen(origin, moved) +
                " && xdotool mouseup 1");
    EXPECT_TRUE(testing_support::wait_until(
        [&] { return window_origin(server) == std::pair{origin.first + 100, origin.second + 100}; }, 10))
        << window_origin(server).first << "," << window_origin(server).second;
}

// Account safety in WebKitGTK: the notice on the first start, confirmed by a click and
// kept; a broadcast up to its daily limit counted on the first tab and on 账号安全; the
// preview's list; the export's file.
TEST_F(RealPage, AccountSafetyNoticeCountsPreviewAndExport) {
    XServer server;
    testing_support::TempFolder exports("wxgui-export");
    auto program = program_with_probe("var EXPORT_FOLDER = " + nlohmann::json(exports.path().string()).dump() + ";\n" +
                                          R"JS(
function rows(selector) {
    return Array.prototype.map.call(document.querySelectorAll(selector + ' tr'), function (tr) {
        return Array.prototype.map.call(tr.cells, function (td) { return td.textContent; });
    });
}
function visible(id) { return !document.getElementById(id).hidden; }
async function probe(api) {
    await waitFor(function () { return visible('safety-notice'); });
    await say('notice', { ok: middle('#safety-notice-ok'), text: document.getElementById('safety-notice').textContent });
    await waitFor(function () { return !visible('safety-notice'); });
    await waitFor(function () { return /消息 3\/3/.test(document.getElementById('safety-today').textContent) &&
                                       document.getElementById('runbar').hidden; });
    await say('today', document.getElementById('safety-today').textContent);
    document.getElementById('tab-safety').click();
    await say('table', rows('#safety-rows'));
    document.getElementById('tab-contract').click();
    document.getElementById('safety-preview').click();
    await waitFor(function () { return visible('safety-preview-box') && document.getElementById('runbar').hidden; });
    await say('preview', rows('#safety-preview-rows'));
    document.getElementById('tab-safety').click();
    document.getElementById('safety-folder').value = EXPORT_FOLDER;
    document.getElementById('safety-export').click();
    await waitFor(function () { return /已导出到/.test(document.getElementById('history').textContent); });
    await say('exported', true);
}
)JS",
                                      /*notice_confirmed=*/false);
    nlohmann::json contacts = nlohmann::json::array();
    for (int i = 0; i < 6; ++i)
        contacts.push_back({{"name", "好友" + std::to_string(i)}, {"letter", "A"}, {"wechat_id", "id" + std::to_string(i)}});
    const fs::path scenario = program->work() / "scenario.json";
    testing_support::write_file(scenario, nlohmann::json{{"instances", {{{"contacts", contacts}, {"account", "甲的微信"}}}}}.dump());
    program->start(server.display(), {"--fast", "--sim-scenario", scenario.string(), "--call", "update_dict",
                                      R"(["contract_daily_limit", "3"])", "--call", "update_dict",
                                      R"(["contract_delay_time", "0"])", "--call", "contract_run"});
    const auto notice = printed_json(*program, "notice");
    ASSERT_TRUE(notice.is_object()) << program->errors() << program->log();
    EXPECT_NE(notice["text"].get<std::string>().find("自己承担"), std::string::npos);
    ASSERT_TRUE(splash_gone(server));
    screenshot(server, "gtk_safety_notice.png");
    click(server, window_origin(server), notice["ok"]);

    const auto today = printed_json(*program, "today");
    ASSERT_TRUE(today.is_string()) << program->errors() << program->log();
    EXPECT_EQ(today, "今日操作：甲的微信 消息 3/3 · 点赞 0 · 评论 0");
    const auto table = printed_json(*program, "table");
    EXPECT_EQ(table, nlohmann::json::parse(R"([["甲的微信", "3 / 3", "0", "0"]])"));
    screenshot(server, "gtk_safety_tab.png");
    // The limit is reached today: the preview lists nobody, as a run would message nobody.
    const auto preview = printed_json(*program, "preview");
    EXPECT_EQ(preview, nlohmann::json::array()) << program->log();
    screenshot(server, "gtk_safety_preview.png");
    ASSERT_TRUE(program->wait_printed("exported")) << program->errors() << program->log();
    std::vector<fs::path> files(fs::directory_iterator(exports.path()), {});
    ASSERT_EQ(files.size(), 1u);
    const std::string csv = testing_support::read_file(files.front());
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF时间,类别,", 0), 0u);
    EXPECT_NE(csv.find(",操作记录,3.x,甲的微信,消息,好友2,"), std::string::npos) << csv;

    // The confirmation is kept: the settings as the program reads them afterwards.
    WindowProgram reader(WX_MAIN_EXE, "");
    fs::copy_file(program->work() / "app.db", reader.work() / "app.db");
    reader.start("", {"--headless", "--call", "get_dict"});
    ASSERT_EQ(reader.wait_exit(60), 0) << reader.errors();
    EXPECT_NE(reader.log().find(R"("safety_notice_confirmed":"1")"), std::string::npos) << reader.log();
}

namespace {

// The probe's part of these tests: each list field's entries and warnings, the run bar's
// place on the screen, whether the history's newest line is in view.
constexpr const char* feedback_probe = R"JS(
function listSlot(key) {
    var field = document.querySelector('[data-key="' + key + '"]');
    return Array.prototype.map.call(field.closest('.field').querySelectorAll('.field-entries > span'),
                                    function (s) { return s.textContent; });
}
function typeList(modeKey, mode, key, text) {
    var select = document.querySelector('[data-key="' + modeKey + '"]');
    select.value = mode;
    select.dispatchEvent(new Event('change'));
    var field = document.querySelector('[data-key="' + key + '"]');
    field.value = text;
    field.dispatchEvent(new Event('input'));
    return listSlot(key);
}
function inView(id) {
    var r = document.getElementById(id).getBoundingClientRect();
    return r.height > 0 && r.top >= 0 && r.bottom <= innerHeight;
}
function newestLineInView() {
    var box = document.getElementById('history'), last = box.lastElementChild;
    var r = last.getBoundingClientRect(), b = box.getBoundingClientRect();
    return r.bottom <= b.bottom + 1 && r.top >= b.top - 1;
}
function historyTexts() {
    return Array.prototype.map.call(document.getElementById('history').children, function (el) {
        return el.classList.contains('line') ? el.querySelector('.text').textContent : '[' + el.className + '] ' + el.textContent;
    });
}
)JS";

std::string no_wechat_scenario(const fs::path& folder) {
    const fs::path file = folder / "no_wechat.json";
    testing_support::write_file(file, R"({"instances": []})");
    return file.string();
}

}  // namespace

// At 1024 × 600 with the refresh liker running and no WeChat: the page says why nothing
// happens, once, the run bar and its 停止 stay in view with the page scrolled to its end,
// the history stays on its newest line, and the list fields read as the tasks read them.
TEST_F(RealPage, OnASmallScreenARunWithoutWeChatSaysWhyAndTheRunBarStaysInView) {
    XServer server(1024, 600);
    auto program = program_with_probe(std::string(feedback_probe) + R"JS(
async function probe(api) {
    var history = document.getElementById('history');
    await waitFor(function () { return /未找到已登录的微信 3\.x/.test(history.textContent) && !document.getElementById('runbar').hidden; });
    await new Promise(function (resolve) { setTimeout(resolve, 2500); });  // a few more listings
    window.scrollTo(0, document.documentElement.scrollHeight);
    await painted();
    var said = Array.prototype.filter.call(history.querySelectorAll('.line'), function (l) {
        return /未找到已登录的微信/.test(l.textContent);
    });
    await say('small', { scrolled: scrollY > 0, bar: inView('runbar'), stop: inView('run-stop'),
        newest: newestLineInView(), said: said.length, kind: said.length ? said[0].className : '' });
    var lists = {
        tags: typeList('contract_tag_mode', '2', 'contract_tag_out', '同事、家人'),
        names: typeList('moment_nickname_mode', '1', 'moment_nickname_in', '张伟；杜若, ,'),
    };
    document.getElementById('tab-contract').click();
    window.scrollTo(0, 0);
    await say('lists', lists);
}
)JS");
    program->start(server.display(), {"--sim-scenario", no_wechat_scenario(program->work()), "--call",
                                      "moment_run_refresh"});
    const auto small = printed_json(*program, "small");
    ASSERT_TRUE(small.is_object()) << program->errors() << program->log();
    ASSERT_TRUE(splash_gone(server));
    screenshot(server, "gtk_small_no_wechat.png");
    EXPECT_EQ(small, nlohmann::json({{"scrolled", true}, {"bar", true}, {"stop", true}, {"newest", true},
                                     {"said", 1}, {"kind", "line kind-w"}}));
    const auto lists = printed_json(*program, "lists");
    ASSERT_TRUE(lists.is_object()) << program->errors();
    EXPECT_EQ(lists["tags"], nlohmann::json({"将识别为 1 项：同事、家人",
                                             "“同事、家人”是一整项：顿号“、”不是分隔符，这一项不会匹配；请用逗号隔开"}));
    EXPECT_EQ(lists["names"], nlohmann::json({"将识别为 3 项：张伟 | 杜若 | （空）",
                                              "有一项是空的：它包含在每个昵称里，会匹配所有好友"}));
    screenshot(server, "gtk_lists.png");
}

// A multi-open that starts nothing says so at the path field, and the history of one run
// is there at the next start, under its date, above the new lines.
TEST_F(RealPage, MultiOpenThatStartsNothingSaysSoAndTheHistoryIsThereAtTheNextStart) {
    std::string kept_db;  // app.db as the first run left it
    {
        XServer server;
        auto program = program_with_probe(std::string(feedback_probe) + R"JS(
async function probe(api) {
    var outcome = document.getElementById('multi-outcome');
    await waitFor(function () { return !outcome.hidden; });
    await say('outcome', { text: outcome.textContent, focused: document.activeElement.dataset.key,
        count: /实际多开数量/.test(document.getElementById('history').textContent) });
    await flushHistory();
    await say('kept', historyTexts());
}
)JS");
        program->start(server.display(), {"--call", "update_dict", R"(["wechat_path", "D:\\gone\\WeChat.exe"])",
                                          "--call", "multi_run"});
        const auto outcome = printed_json(*program, "outcome");
        ASSERT_TRUE(outcome.is_object()) << program->errors() << program->log();
        EXPECT_EQ(outcome["text"], "没有启动任何微信：微信路径的文件不存在：D:\\gone\\WeChat.exe。请在“WeChat.exe 的位置”填写完整路径，"
                                   "或点“浏览…”选择 WeChat.exe，然后再试。");
        EXPECT_EQ(outcome["focused"], "wechat_path");
        EXPECT_EQ(outcome["count"], false);
        ASSERT_TRUE(splash_gone(server));
        screenshot(server, "gtk_multi_failed.png");
        ASSERT_TRUE(printed_json(*program, "kept").is_array()) << program->errors();
        ASSERT_TRUE(fs::exists(program->work() / "app.db"));
        kept_db = testing_support::read_file(program->work() / "app.db");
    }
    XServer server;
    auto program = program_with_probe(std::string(feedback_probe) + R"JS(
async function probe(api) {
    await waitFor(function () { return /以上是之前的记录/.test(document.getElementById('history').textContent); });
    await say('restored', historyTexts());
}
)JS");
    testing_support::write_file(program->work() / "app.db", kept_db);
    program->start(server.display());
    const auto restored = printed_json(*program, "restored");
    ASSERT_TRUE(restored.is_array()) << program->errors() << program->log();
    const auto texts = restored.get<std::vector<std::string>>();
    ASSERT_GE(texts.size(), 4u) << restored.dump();
    EXPECT_EQ(texts.front().rfind("[day] ", 0), 0u) << restored.dump();
    auto at = [&](const std::string& text) {
        return std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
    };
    EXPECT_LT(at("微信多开, 多开数量: [2]"), at("以上是之前的记录")) << restored.dump();
    EXPECT_LT(at("微信路径的文件不存在, 不启动"), at("以上是之前的记录")) << restored.dump();
    EXPECT_LT(at("没有启动任何微信"), at("以上是之前的记录")) << restored.dump();
    ASSERT_TRUE(splash_gone(server));
    screenshot(server, "gtk_history_kept.png");
}
