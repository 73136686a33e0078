// The real main.exe in its window under Wine, on the stand-in WebView2 runtime beside it
// (tests/win/webview2_standin): the test plays the page through the stand-in's
// page.json and reads back what the program did to the web view.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/win32/text.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using platform::win32::narrow;
using platform::win32::widen;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program root of its own (main.exe, the stand-in loader, config.ini, the page
// fragments) and a working folder; the program runs there until it ends by itself.
class StandInProgram {
public:
    // With the stand-in as the SDK's loader beside main.exe, or without one: then
    // main.exe looks for an installed runtime (RegisteredRuntimes below).
    explicit StandInProgram(const std::wstring& root_name = L"standin-root", bool sdk_loader = true) {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        const std::wstring suffix = L" " + std::to_wstring(GetCurrentProcessId());
        root_ = fs::path(base) / (root_name + suffix);
        work_ = fs::path(base) / (L"standin-work" + suffix);
        for (const auto& folder : {root_, work_}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        const fs::path built = fs::path(widen(WX_MAIN_EXE)).parent_path();
        fs::copy_file(widen(WX_MAIN_EXE), root_ / L"main.exe");
        if (sdk_loader) fs::copy_file(widen(WX_STANDIN_LOADER), root_ / L"WebView2Loader.dll");
        fs::copy_file(built / L"config.ini", root_ / L"config.ini");
        fs::copy(built / L"ui", root_ / L"ui", fs::copy_options::recursive);
    }
    ~StandInProgram() {
        // A test that failed on the way leaves the program running: it ends here.
        if (process_) {
            TerminateProcess(process_, 99);
            finish();
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        fs::remove_all(work_, ignored);
    }

    // Runs main.exe with the page and arguments; its exit code, or -1 when it did not end
    // within the bound.
    int run(const Json& page, const std::vector<std::wstring>& arguments = {}) {
        if (!start(page, arguments)) return -2;
        return finish();
    }

    // Starts main.exe with the page and arguments, and goes on while it runs. Without
    // standard streams (as from Explorer) it shows its failures in message boxes.
    bool start(const Json& page, const std::vector<std::wstring>& arguments = {}, bool with_streams = true) {
        std::ofstream(work_ / L"page.json", std::ios::binary) << page.dump();
        SetEnvironmentVariableW(L"WX_WEBVIEW2_STANDIN", work_.c_str());
        SetEnvironmentVariableW(L"APPDATA", work_.c_str());
        SetEnvironmentVariableW(L"LOCALAPPDATA", work_.c_str());
        std::wstring command = L"\"" + (root_ / L"main.exe").wstring() + L"\"";
        for (const auto& argument : arguments) command += L" \"" + argument + L"\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileW((work_ / L"out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileW((work_ / L"err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = with_streams ? out : nullptr;
        startup.hStdError = with_streams ? err : nullptr;
        PROCESS_INFORMATION info{};
        const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, with_streams, 0, nullptr,
                                            work_.c_str(), &startup, &info);
        CloseHandle(out);
        CloseHandle(err);
        if (!started) return false;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
        return true;
    }

    // Waits for the started main.exe to end: its exit code, or -1 when it did not end
    // within the bound (it is ended then).
    int finish() {
        if (!process_) return -2;
        DWORD code = static_cast<DWORD>(-1);
        if (WaitForSingleObject(process_, 90000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_, &code);
        else
            TerminateProcess(process_, 99);
        CloseHandle(std::exchange(process_, nullptr));
        return static_cast<int>(code);
    }

    std::string output() const { return read_text(work_ / L"out.txt"); }
    std::string errors() const { return read_text(work_ / L"err.txt"); }
    const fs::path& work() const { return work_; }
    const fs::path& root() const { return root_; }
    DWORD pid() const { return pid_; }

    // What the stand-in recorded, in order.
    std::vector<Json> events() const {
        std::vector<Json> list;
        std::istringstream lines(read_text(work_ / L"events.jsonl"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) list.push_back(Json::parse(line));
        return list;
    }
    std::vector<Json> events_of(const std::string& kind) const {
        std::vector<Json> found;
        for (const auto& event : events())
            if (event.value("event", "") == kind) found.push_back(event);
        return found;
    }
    // The scripts run in the page, as the program wrote them: the toolkit runs each as
    // the body of a try block whose catch block reports the script's failure.
    std::vector<std::string> page_scripts() const {
        std::vector<std::string> scripts;
        const std::string start = "try {\n", end = "\n} catch (e) {";
        for (const auto& event : events_of("script")) {
            const std::string text = event.value("text", "");
            const auto to = text.rfind(end);
            if (text.rfind(start, 0) != 0 || to == std::string::npos) {
                scripts.push_back(text);
                continue;
            }
            scripts.push_back(text.substr(start.size(), to - start.size()));
        }
        return scripts;
    }
    bool ran_script(const std::string& part) const {
        for (const auto& script : page_scripts())
            if (script.find(part) != std::string::npos) return true;
        return false;
    }

private:
    fs::path root_, work_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

Json call(int id, const std::string& method, Json args = Json::array()) {
    return {{"kind", "call"}, {"id", id}, {"method", method}, {"args", std::move(args)}};
}

// The page's status-line function, write_history, returns nothing: ExecuteScript's
// "null" for it, the stand-in's answer for any script it is not told of.
Json page_with(Json steps) { return {{"steps", std::move(steps)}}; }

TEST(StandInWebView2, TheMainWindowServesItsPageAndEndsWhenThePageCloses) {
    StandInProgram program;
    const Json steps = Json::array({
        {{"post", call(1, "test_env")}},
        {{"wait_for", "__wx_settle(1, true, \"test\")"}},
        // A foreign origin is refused before the host API sees anything.
        {{"post", call(2, "update_dict", {"wechat_path", "C:\\evil.exe"})}, {"source", "https://evil.example/page"}},
        {{"wait_for", "__wx_settle(2, false"}},
        // So is another local file, however it came into the window.
        {{"post", call(6, "update_dict", {"wechat_path", "C:\\evil.exe"})},
         {"source", "file:///C:/Users/Public/Downloads/hostile.html"}},
        {{"wait_for", "__wx_settle(6, false"}},
        // Not of the bridge script's making: ignored.
        {{"post_string", "hello"}},
        {{"post", {{"kind", 5}, {"id", 20}, {"method", "test_env"}}}},
        {{"post", {{"kind", "call"}, {"id", "21"}, {"method", "test_env"}}}},
        {{"post", {{"kind", "call"}, {"id", 22}, {"method", "test_env"}, {"args", {{"a", 1}}}}}},
        // A frame inside the page, and ways away from it.
        {{"post_from_frame", call(9, "update_dict", {"wechat_path", "C:\\evil.exe"})}, {"frame", "https://evil.example/"}},
        {{"navigate", "https://evil.example/"}},
        {{"navigate", "about:blank"}},
        {{"navigate", "file:///C:/Users/Public/Downloads/hostile.html"}},
        {{"open_window", "https://evil.example/popup"}},
        // A task on the simulated desktop: its status lines come back as page scripts.
        {{"post", call(3, "moment_run")}},
        {{"wait_for", "__wx_settle(3, true, null)"}},
        {{"post", call(4, "test_env")}},
        {{"wait_for", "__wx_settle(4, true, \"test\")"}},
        {{"post", call(5, "close")}},
    });
    ASSERT_EQ(program.run(page_with(steps), {L"--fast"}), 0) << program.errors();

    const auto requested = program.events_of("environment_requested");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0]["apartment"], "sta");
    EXPECT_NE(requested[0]["user_data_folder"].get<std::string>().find("wxassist"), std::string::npos);

    // The bridge is in place in the page's first document, and in no window without one.
    int main_view = 0;
    for (const auto& document : program.events_of("document_created")) {
        const std::string uri = document["uri"];
        const std::string scripts = document["scripts"].dump();
        if (uri.rfind("file:", 0) == 0 && uri.find("index.html") != std::string::npos) {
            main_view = document["view"];
            EXPECT_NE(scripts.find("window.pywebview"), std::string::npos) << uri;
        } else {
            EXPECT_EQ(scripts.find("window.pywebview"), std::string::npos) << uri;  // the splash page
        }
    }
    EXPECT_NE(main_view, 0);
    EXPECT_TRUE(program.ran_script("window.__wx_settle(1, true, \"test\")"));
    EXPECT_TRUE(program.ran_script("window.__wx_settle(2, false, \"the host API does not answer pages from "
                                   "https://evil.example\")"));
    EXPECT_TRUE(program.ran_script("window.__wx_settle(6, false, \"the host API does not answer pages from "
                                   "file:///C:/Users/Public/Downloads/hostile.html\")"));
    for (const char* never : {"__wx_settle(9", "__wx_settle(20", "__wx_settle(21", "__wx_settle(22"})
        EXPECT_FALSE(program.ran_script(never)) << never;
    const std::string errors = program.errors();
    EXPECT_NE(errors.find("is ignored: it is not a call"), std::string::npos) << errors;
    EXPECT_NE(errors.find("is ignored: the call has no whole-number id"), std::string::npos) << errors;

    // The page never leaves: every navigation away is cancelled, the popup refused.
    std::vector<std::string> cancelled;
    for (const auto& event : program.events_of("navigation_cancelled")) cancelled.push_back(event["uri"]);
    EXPECT_EQ(cancelled, (std::vector<std::string>{"https://evil.example/", "about:blank",
                                                   "file:///C:/Users/Public/Downloads/hostile.html"}));
    EXPECT_EQ(program.events_of("popup_refused").size(), 1u);
    EXPECT_TRUE(program.events_of("popup_opened").empty());

    // No script goes through eval, which a page's Content Security Policy may refuse.
    for (const auto& event : program.events_of("script"))
        EXPECT_EQ(event["text"].get<std::string>().find("eval("), std::string::npos) << event["text"];
    EXPECT_TRUE(program.ran_script("write_history(\""));
    EXPECT_TRUE(program.ran_script("朋友圈点赞 任务开始"));
    EXPECT_TRUE(program.ran_script("任务结束"));
    EXPECT_EQ(program.output().find("前端打印函数出错了"), std::string::npos) << program.output();

    // Settings as the program wants them, and nothing used outside the contract.
    std::map<int, Json> settings;
    for (const auto& event : program.events_of("setting"))
        settings[event["view"].get<int>()][event["name"].get<std::string>()] = event["value"];
    // The main window's, and the splash window's unless its timer (virtual time) closed it
    // before its web view came.
    ASSERT_TRUE(settings.count(main_view));
    for (auto& [view, values] : settings) {
        EXPECT_EQ(values["AreDevToolsEnabled"], false) << view;
        EXPECT_EQ(values["AreHostObjectsAllowed"], false) << view;
        EXPECT_EQ(values["IsWebMessageEnabled"], view == main_view) << view;  // only where a bridge is
    }
    // Nothing from outside is dropped on the program's page.
    EXPECT_EQ(settings[main_view]["AllowExternalDrop"], false);
    EXPECT_TRUE(program.events_of("wrong_thread").empty());
    EXPECT_TRUE(program.events_of("unimplemented").empty()) << program.events_of("unimplemented")[0].dump();
    EXPECT_FALSE(program.events_of("controller_closed").empty());
}

// A named event of the test's own, which the stand-in in main.exe sets: at the page's
// "signal" steps, or when the system's move of a window has ended.
class Signal {
public:
    explicit Signal(const std::string& what)
        : name_("wxassist-standin-" + what + "-" + std::to_string(GetCurrentProcessId())),
          event_(CreateEventW(nullptr, FALSE, FALSE, widen(name_).c_str())) {}
    ~Signal() {
        if (event_) CloseHandle(event_);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    const std::string& name() const { return name_; }
    bool wait() const { return event_ && WaitForSingleObject(event_, 30000) == WAIT_OBJECT_0; }
    void reset() const { ResetEvent(event_); }

private:
    std::string name_;
    HANDLE event_;
};

// The mouse as the user moves it: a button, or the pointer to a point of the screen.
void send_mouse(DWORD flags, POINT to = {}) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_MOVE) {
        input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
        input.mi.dx = MulDiv(to.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = MulDiv(to.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
    SendInput(1, &input, sizeof input);
}

// What the stand-in saw of the mouse and the window's moves, in order: the page's
// signals, presses and releases in the page, its capture taken away, the presses on the
// window's non-client area, the system's move of a window begun and ended, and each run
// of the host's word that its window has moved (as one).
std::vector<std::string> pointer_events(const StandInProgram& program) {
    std::vector<std::string> sequence;
    for (const auto& event : program.events()) {
        std::string kind = event.value("event", "");
        if (kind == "nonclient_press") kind += event["hit"] == HTCAPTION ? " caption" : " elsewhere";
        const bool repeated = !sequence.empty() && sequence.back() == kind;
        if (kind == "signalled" || kind == "mouse_down" || kind == "capture_lost" || kind == "mouse_up" ||
            kind.rfind("nonclient_press", 0) == 0 || kind == "move_began" || kind == "move_ended" ||
            (kind == "parent_moved" && !repeated))
            sequence.push_back(kind);
    }
    return sequence;
}

// The frameless main window moves when its title bar is dragged: the page asks the host
// to begin a move when the title bar is pressed, and the host hands the drag to the
// system's own move of a window (the web view's capture released, then a press on the
// caption). The test is the user with the mouse; the stand-in's page answers a press in
// it as the title bar does.
TEST(StandInWebView2, DraggingTheTitleBarMovesTheMainWindow) {
    StandInProgram program;
    const Signal ready("ready"), moving("moving"), following("following"), moved("moved");
    const Json page = {
        {"steps", Json::array({
                      {{"signal", ready.name()}},
                      // The press below: the host has begun the move once it answers.
                      {{"wait_for", "__wx_settle(2, true, null)"}},
                      {{"signal", moving.name()}},
                  })},
        {"on_mouse_down", {{"post", call(2, "begin_move")}}},
        {"signal_when_move_follows_pointer", following.name()},
        {"signal_on_move_end", moved.name()},
    };
    ASSERT_TRUE(program.start(page, {L"--fast"}));
    ASSERT_TRUE(ready.wait()) << program.errors();
    const auto signalled = program.events_of("signalled");
    ASSERT_EQ(signalled.size(), 1u);
    const HWND window = reinterpret_cast<HWND>(signalled[0]["window"].get<std::intptr_t>());
    RECT before{};
    ASSERT_TRUE(GetWindowRect(window, &before));
    const POINT grip{(before.left + before.right) / 2, before.top + 20};  // on the page's title bar
    ASSERT_EQ(GetAncestor(WindowFromPoint(grip), GA_ROOT), window);

    SetCursorPos(grip.x, grip.y);
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    // As the user does, the pointer moves once the window follows it: the system's move
    // has taken what the press left queued (under Wine a move of the pointer at the press,
    // from ReleaseCapture, into which a move of ours arriving at that instant would merge).
    const bool move_began = moving.wait() && following.wait();
    const POINT drop{grip.x + 120, grip.y + 80};
    send_mouse(MOUSEEVENTF_MOVE, drop);
    send_mouse(MOUSEEVENTF_LEFTUP);
    const bool window_moved = move_began && moved.wait();
    RECT after{};
    GetWindowRect(window, &after);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.finish(), 0) << program.errors();

    ASSERT_TRUE(move_began) << program.errors();
    EXPECT_TRUE(window_moved);
    EXPECT_EQ(after.left - before.left, 120);
    EXPECT_EQ(after.top - before.top, 80);
    EXPECT_EQ(after.right - after.left, before.right - before.left);  // moved, not resized
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);

    // The page held the mouse from its press until the host took it away and pressed
    // the caption, once; the system's move then had the button's release, and the host
    // told the web view that its window had moved.
    EXPECT_EQ(pointer_events(program),
              (std::vector<std::string>{"signalled", "mouse_down", "capture_lost", "nonclient_press caption",
                                        "move_began", "signalled", "parent_moved", "move_ended"}));
}

// The installer and the uninstaller know that the program runs by the mutex it holds
// until it ends (scripts/windows-installer.nsi).
TEST(StandInWebView2, TheProgramHoldsItsMutexWhileItRuns) {
    const auto mutex_exists = [] {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"wxassist.main.running");
        if (mutex) CloseHandle(mutex);
        return mutex != nullptr;
    };
    ASSERT_FALSE(mutex_exists());
    StandInProgram program;
    const Signal ready("ready");
    ASSERT_TRUE(program.start({{"steps", Json::array({{{"signal", ready.name()}}})}}, {L"--fast"}));
    ASSERT_TRUE(ready.wait()) << program.errors();
    EXPECT_TRUE(mutex_exists());
    const auto signalled = program.events_of("signalled");
    ASSERT_EQ(signalled.size(), 1u);
    PostMessageW(reinterpret_cast<HWND>(signalled[0]["window"].get<std::intptr_t>()), WM_CLOSE, 0, 0);
    EXPECT_EQ(program.finish(), 0) << program.errors();
    EXPECT_FALSE(mutex_exists());
}

// A move begun with no button down would follow the pointer until the next click.
TEST(StandInWebView2, AskingToBeginAMoveWithNoButtonDownBeginsNone) {
    StandInProgram program;
    const Json steps = Json::array({
        {{"post", call(1, "begin_move")}},
        {{"wait_for", "__wx_settle(1, true, null)"}},
        {{"post", call(2, "close")}},
    });
    ASSERT_EQ(program.run(page_with(steps), {L"--fast"}), 0) << program.errors();
    EXPECT_TRUE(program.ran_script("window.__wx_settle(1, true, null)"));
    EXPECT_EQ(pointer_events(program), std::vector<std::string>{});
}

TEST(StandInWebView2, ARuntimeThatCannotStartEndsTheProgramWithTheReason) {
    const struct {
        const char* failure;
        const char* says;
    } cases[] = {
        {"environment_error", "The Microsoft Edge WebView2 runtime cannot be started"},
        {"controller_error", "The WebView2 runtime cannot show a window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        StandInProgram program;
        EXPECT_EQ(program.run({{c.failure, "80004005"}}, {L"--simulate"}), 1);
        EXPECT_NE(program.errors().find(std::string("main: cannot start: ") + c.says), std::string::npos)
            << program.errors();
    }
}

// Paths built from UTF-8 text (the program root, a scenario and a report named on the
// command line) hold any name, not only what the ANSI code page can.
TEST(ChinesePaths, AProgramRootScenarioAndReportWithChineseNamesWork) {
    StandInProgram program(L"微信助手 程序");
    const fs::path scenario = program.work() / L"场景 文件.json";
    const fs::path report = program.work() / L"报告 文件.json";
    fs::copy_file(fs::path(widen(WX_SOURCE_DIR)) / "tests" / "win" / "data" / "scenario.json", scenario);
    ASSERT_EQ(program.run(Json::object(), {L"--headless", L"--fast", L"--sim-scenario", scenario.wstring(),
                                           L"--sim-report", report.wstring(), L"--call", L"update_dict",
                                           L"[\\\"moment_num\\\", \\\"1\\\"]", L"--call", L"moment_run"}),
              0)
        << program.errors();
    EXPECT_NE(program.output().find("=> moment_run null"), std::string::npos) << program.output();
    const Json written = Json::parse(read_text(report), nullptr, false);
    ASSERT_TRUE(written.is_object()) << read_text(report);
    EXPECT_EQ(written["instances"][0]["likes"], Json::array({"安娜"})) << written.dump();

    // A path that names nothing is reported with its name intact.
    EXPECT_EQ(program.run(Json::object(), {L"--headless", L"--sim-scenario", (program.work() / L"没有.json").wstring()}), 2);
    EXPECT_NE(program.errors().find(narrow((program.work() / L"没有.json").wstring())), std::string::npos)
        << program.errors();
}

// A script that throws in the page is a failure of the call that ran it, not a value:
// the program's status line says its page function failed.
TEST(StandInWebView2, AScriptThatThrowsInThePageFailsWithThePagesError) {
    StandInProgram program;
    Json page = page_with(Json::array({
        {{"post", call(1, "moment_run")}},
        {{"wait_for", "__wx_settle(1, true, null)"}},
        {{"post", call(2, "close")}},
    }));
    page["answers"] = Json::array(
        {{{"contains", "write_history("}, {"result", R"({"__wx_script_failed":"ReferenceError: write_history is not defined"})"}}});
    ASSERT_EQ(program.run(page, {L"--fast"}), 0) << program.errors();
    EXPECT_NE(program.output().find("前端打印函数出错了"), std::string::npos) << program.output();
}

// The window follows a move to a monitor of another DPI: it takes the system's suggested
// rectangle and the web view fills it, so the page, which the runtime scales by the
// monitor's DPI itself, keeps its size in CSS pixels. The keyboard focus goes into the
// web view whenever the window is activated.
TEST(StandInWebView2, TheWindowFollowsADpiChangeAndGivesThePageTheFocusWhenActivated) {
    StandInProgram program;
    const Signal ready("dpi-ready"), focused("focused");
    const Json page = {
        {"steps", Json::array({{{"dpi_changed", 144}}, {{"signal", ready.name()}}})},
        {"signal_on_focus", focused.name()},
    };
    ASSERT_TRUE(program.start(page, {L"--fast"}));
    ASSERT_TRUE(ready.wait()) << program.errors();
    const HWND window = reinterpret_cast<HWND>(program.events_of("signalled").at(0)["window"].get<std::intptr_t>());
    // Another window in front, then ours again, as with Alt+Tab.
    focused.reset();
    const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                       nullptr, nullptr);
    SetForegroundWindow(other);
    SetForegroundWindow(window);
    const bool got_focus = focused.wait();
    DestroyWindow(other);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.finish(), 0) << program.errors();

    // The system's suggested rectangle taken as it is; the web view's width in CSS
    // pixels (its bounds over the new scale) as before, give or take the frame's edge.
    int before = 0, after = 0;
    Json suggested;
    for (const auto& event : program.events()) {
        const std::string kind = event.value("event", "");
        if (kind == "dpi_change_sent") suggested = event["suggested"];
        if (kind == "dpi_changed") {
            EXPECT_EQ(event["window"], suggested);
        }
        if (kind == "bounds") (suggested.is_null() ? before : after) = event["rect"][2].get<int>() - event["rect"][0].get<int>();
    }
    ASSERT_FALSE(suggested.is_null());
    ASSERT_GT(before, 0);
    EXPECT_NEAR(after / 1.5, before, 8);
    EXPECT_TRUE(got_focus);
    for (const auto& event : program.events_of("move_focus")) {
        EXPECT_EQ(event["reason"], 0);  // programmatic
        EXPECT_TRUE(event["focused"].get<bool>());
    }
}

// --- the installed runtime, found without the SDK's loader -----------------------------

std::wstring known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// Evergreen runtimes as their installer registers them (Microsoft's "Distribute your app
// and the WebView2 Runtime": the version as "pv" of ...\EdgeUpdate\Clients\{id}, per
// machine in the 32-bit view of HKLM, per user in HKCU), each with a version folder
// holding the stand-in as the runtime's client DLL, or a broken file in its place. The
// version folder is named in the ClientState key's EBWebView value, or lies at the
// installer's own place. Everything goes again at the end.
class RegisteredRuntimes {
public:
    enum class Client { StandIn, Broken };
    enum class Folder { InRegistry, InstallersPlace };

    ~RegisteredRuntimes() {
        for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (const wchar_t* key : {L"Clients", L"ClientState"}) {
                HKEY parent = nullptr;
                const std::wstring path = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\") + key;
                if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_ALL_ACCESS | view(hive), &parent) == ERROR_SUCCESS) {
                    RegDeleteTreeW(parent, runtime_id);
                    RegCloseKey(parent);
                }
            }
        std::error_code ignored;
        for (const auto& folder : folders_) fs::remove_all(folder, ignored);
    }

    // The version folder.
    fs::path add(bool per_user, const std::string& version, Client client, Folder where,
                 const std::string& registered_version = "") {
        const HKEY hive = per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        fs::path folder;
        if (where == Folder::InRegistry) {
            wchar_t base[MAX_PATH];
            GetTempPathW(MAX_PATH, base);
            folder = fs::path(base) / (L"standin-runtime " + std::to_wstring(GetCurrentProcessId())) / widen(version);
            folders_.push_back(folder.parent_path());
            set(hive, L"ClientState", L"EBWebView", folder.wstring());
        } else {
            const fs::path application = fs::path(known_folder(per_user ? FOLDERID_LocalAppData : FOLDERID_ProgramFilesX86)) /
                                         L"Microsoft" / L"EdgeWebView" / L"Application";
            folder = application / widen(version);
            folders_.push_back(application.parent_path());
        }
        set(hive, L"Clients", L"pv", widen(registered_version.empty() ? version : registered_version));
        add_folder(folder, client);
        return folder;
    }

    // A version folder the registry does not name (an older one left beside).
    static void add_folder(const fs::path& folder, Client client) {
        const fs::path dll = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
        fs::create_directories(dll.parent_path());
        if (client == Client::StandIn)
            fs::copy_file(widen(WX_STANDIN_LOADER), dll, fs::copy_options::overwrite_existing);
        else
            std::ofstream(dll, std::ios::binary) << "not a DLL";
    }

private:
    static constexpr const wchar_t* runtime_id = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    static REGSAM view(HKEY hive) { return hive == HKEY_LOCAL_MACHINE ? KEY_WOW64_32KEY : 0; }
    static void set(HKEY hive, const wchar_t* kind, const wchar_t* name, const std::wstring& value) {
        const std::wstring path = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\") + kind + L"\\" + runtime_id;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view(hive), nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    std::vector<fs::path> folders_;
};

using Client = RegisteredRuntimes::Client;
using Folder = RegisteredRuntimes::Folder;

TEST(InstalledRuntime, WithoutTheSdkLoaderTheProgramRunsOnTheRegisteredRuntimeThatCanServe) {
    const Json close_at_once = page_with(Json::array({{{"post", call(1, "close")}}}));
    const struct {
        const char* name;
        std::function<fs::path(RegisteredRuntimes&)> lay_out;  // the folder that serves
    } cases[] = {
        {"per machine, its folder in the registry",
         [](RegisteredRuntimes& r) { return r.add(false, "120.0.2210.91", Client::StandIn, Folder::InRegistry); }},
        {"per user, at the installer's place",
         [](RegisteredRuntimes& r) { return r.add(true, "121.0.2277.83", Client::StandIn, Folder::InstallersPlace); }},
        {"per machine too old, per user new",
         [](RegisteredRuntimes& r) {
             r.add(false, "85.0.564.44", Client::StandIn, Folder::InRegistry);
             return r.add(true, "120.0.2210.91", Client::StandIn, Folder::InstallersPlace);
         }},
        {"per machine broken, per user new",
         [](RegisteredRuntimes& r) {
             r.add(false, "120.0.2210.91", Client::Broken, Folder::InRegistry);
             return r.add(true, "119.0.2151.58", Client::StandIn, Folder::InstallersPlace);
         }},
        // Side by side, the registered version serves, not the one that sorts last as text.
        {"an older version folder beside the registered newer one",
         [](RegisteredRuntimes& r) {
             const fs::path newer = r.add(false, "120.0.2210.91", Client::StandIn, Folder::InstallersPlace);
             RegisteredRuntimes::add_folder(newer.parent_path() / L"99.0.1150.55", Client::Broken);
             return newer;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegisteredRuntimes runtimes;
        const fs::path serving = c.lay_out(runtimes);
        StandInProgram program(L"standin-root", /*sdk_loader=*/false);
        ASSERT_EQ(program.run(close_at_once, {L"--fast"}), 0) << program.errors();
        const auto requested = program.events_of("environment_requested");
        ASSERT_EQ(requested.size(), 1u);
        EXPECT_EQ(requested[0]["entry"], "runtime");
        EXPECT_EQ(requested[0]["runtime_kind"], 0);  // an installed runtime
        EXPECT_EQ(requested[0]["check_running_instance"], true);
        EXPECT_EQ(fs::path(widen(requested[0]["module"].get<std::string>())),
                  serving / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
        EXPECT_NE(requested[0]["user_data_folder"].get<std::string>().find("wxassist"), std::string::npos);
    }
}

TEST(InstalledRuntime, TheSdkLoaderBesideMainExeComesFirst) {
    RegisteredRuntimes runtimes;
    runtimes.add(true, "120.0.2210.91", Client::StandIn, Folder::InRegistry);
    StandInProgram program;
    ASSERT_EQ(program.run(page_with(Json::array({{{"post", call(1, "close")}}})), {L"--fast"}), 0) << program.errors();
    ASSERT_EQ(program.events_of("environment_requested").size(), 1u);
    EXPECT_EQ(program.events_of("environment_requested")[0]["entry"], "loader");
}

TEST(InstalledRuntime, WithNoRuntimeToUseTheProgramSaysWhatItFoundAndEnds) {
    const struct {
        const char* name;
        std::function<void(RegisteredRuntimes&)> lay_out;
        const char* says;
    } cases[] = {
        {"nothing installed", [](RegisteredRuntimes&) {}, "runtime is not installed"},
        {"registered as 0.0.0.0",
         [](RegisteredRuntimes& r) { r.add(true, "120.0.2210.91", Client::StandIn, Folder::InRegistry, "0.0.0.0"); },
         "runtime is not installed"},
        {"broken", [](RegisteredRuntimes& r) { r.add(true, "120.0.2210.91", Client::Broken, Folder::InRegistry); },
         "120.0.2210.91 per user"},
        {"too old", [](RegisteredRuntimes& r) { r.add(false, "85.0.564.44", Client::StandIn, Folder::InRegistry); },
         "is older than 86.0.616.0"},
        {"its folder gone",
         [](RegisteredRuntimes& r) { fs::remove_all(r.add(true, "120.0.2210.91", Client::StandIn, Folder::InRegistry)); },
         "has no EmbeddedBrowserWebView.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegisteredRuntimes runtimes;
        c.lay_out(runtimes);
        StandInProgram program(L"standin-root", /*sdk_loader=*/false);
        EXPECT_EQ(program.run(Json::object(), {L"--simulate"}), 1);
        EXPECT_NE(program.errors().find(c.says), std::string::npos) << program.errors();
        EXPECT_NE(program.errors().find("then start the program again"), std::string::npos) << program.errors();
        EXPECT_TRUE(program.events_of("environment_requested").empty());
    }
}

// The message box of a process, once it shows: its texts (the message among them).
std::vector<std::wstring> box_texts(DWORD pid, HWND& box) {
    for (int attempt = 0; attempt < 600 && !box; ++attempt) {
        struct Search {
            DWORD pid;
            HWND found;
        } search{pid, nullptr};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t type[16] = L"";
                GetClassNameW(window, type, 16);
                if (owner == s->pid && std::wstring(type) == L"#32770" && IsWindowVisible(window)) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        box = search.found;
        if (!box) Sleep(50);
    }
    std::vector<std::wstring> texts;
    if (!box) return texts;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t text[2048] = L"";
            GetWindowTextW(child, text, 2048);
            reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(text);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool any_contains(const std::vector<std::wstring>& texts, const std::wstring& part) {
    for (const auto& text : texts)
        if (text.find(part) != std::wstring::npos) return true;
    return false;
}

// Started from Explorer (no standard streams) on a machine without the runtime, the
// program says so in Chinese and offers the installer that comes with it; without the
// installer, Microsoft's download page.
TEST(InstalledRuntime, WithoutARuntimeTheUserIsOfferedTheInstallerOrTheDownloadPage) {
    {
        SCOPED_TRACE("the installer in resources");
        StandInProgram program(L"standin-root", /*sdk_loader=*/false);
        const fs::path installer = program.root() / L"resources" / L"MicrosoftEdgeWebview2Setup.exe";
        fs::create_directories(installer.parent_path());
        fs::copy_file(fs::path(widen(WX_MAIN_EXE)).parent_path() / L"tests" / L"leave_mark.exe", installer);
        ASSERT_TRUE(program.start(Json::object(), {L"--simulate"}, /*with_streams=*/false));
        HWND box = nullptr;
        const auto texts = box_texts(program.pid(), box);
        ASSERT_TRUE(box) << "no message box";
        EXPECT_TRUE(any_contains(texts, L"没有安装")) << narrow(texts.empty() ? L"" : texts[0]);
        EXPECT_TRUE(any_contains(texts, installer.wstring()));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(program.finish(), 1);
        // The installer ran (it leaves its mark beside itself).
        bool ran = false;
        for (int attempt = 0; attempt < 200 && !ran; ++attempt, Sleep(50)) ran = fs::exists(installer.wstring() + L".ran");
        EXPECT_TRUE(ran);
    }
    {
        SCOPED_TRACE("no installer");
        StandInProgram program(L"standin-root-2", /*sdk_loader=*/false);
        std::error_code ignored;
        fs::remove(program.root() / L"resources" / L"MicrosoftEdgeWebview2Setup.exe", ignored);
        ASSERT_TRUE(program.start(Json::object(), {L"--simulate"}, /*with_streams=*/false));
        HWND box = nullptr;
        const auto texts = box_texts(program.pid(), box);
        ASSERT_TRUE(box) << "no message box";
        EXPECT_TRUE(any_contains(texts, L"https://developer.microsoft.com/microsoft-edge/webview2/"));
        EXPECT_TRUE(any_contains(texts, L"下载页面"));
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);  // not the browser, here
        EXPECT_EQ(program.finish(), 1);
    }
}

}  // namespace
