// The Win32 services, run under Wine in CI and on Windows as they are.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <io.h>

#include <gtest/gtest.h>

#include "platform/log_output.h"
#include "platform/services.h"
#include "platform/win32/desktop.h"
#include "platform/win32/text.h"
#include "ui_thread.h"

namespace {

using platform::win32::narrow;
using platform::win32::widen;
namespace fs = std::filesystem;

fs::path here() {
    wchar_t buffer[MAX_PATH];
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(buffer).parent_path();
}

std::string utf8(const fs::path& path) { return narrow(path.wstring()); }

// A fresh folder with a name that needs quoting and is no ANSI text.
fs::path temp_folder(const std::wstring& name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const fs::path folder = fs::path(base) / (name + L" " + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

class Win32 : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::services();
        platform::services().clock = &clock_;
    }
    void TearDown() override { platform::services() = saved_; }
    platform::RealClock clock_;
    platform::Services saved_;
};

// --- processes -------------------------------------------------------------------------

TEST_F(Win32, TheProcessListIsInAscendingOrderAndHoldsThisProgram) {
    const auto list = platform::win32::processes().list();
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
    const auto self = std::find_if(list.begin(), list.end(), [](const auto& p) { return p.pid == GetCurrentProcessId(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->image_name, "win_tests.exe");
}

TEST_F(Win32, StartAndWaitGivesTheExitCodeAlsoFromAPathThatNeedsQuoting) {
    auto& processes = platform::win32::processes();
    EXPECT_EQ(processes.start_and_wait(utf8(here() / "exit_seven.exe")), 7);
    const auto folder = temp_folder(L"带 空格");
    fs::copy_file(here() / "exit_seven.exe", folder / L"安装 程序.exe");
    EXPECT_EQ(processes.start_and_wait(utf8(folder / L"安装 程序.exe")), 7);
    fs::remove_all(folder);
}

TEST_F(Win32, AMissingExecutableCannotStart) {
    auto& processes = platform::win32::processes();
    EXPECT_THROW(processes.start_and_wait(utf8(here() / "no_such_program.exe")), std::runtime_error);
    EXPECT_THROW(processes.start_detached(utf8(here() / "no_such_program.exe")), std::runtime_error);
    // Settings text never becomes a command line.
    EXPECT_THROW(processes.start_detached("exit_seven.exe\" \"--x"), std::runtime_error);
}

TEST_F(Win32, ADetachedProcessIsListedUntilItIsEnded) {
    auto& processes = platform::win32::processes();
    const auto folder = temp_folder(L"多开");
    fs::copy_file(here() / "sleeper.exe", folder / L"WeChat.exe");
    processes.start_detached(utf8(folder / L"WeChat.exe"));
    std::vector<platform::Pid> started;
    for (int attempt = 0; attempt < 100 && started.empty(); ++attempt) {
        for (const auto& p : processes.list())
            if (p.image_name == "WeChat.exe") started.push_back(p.pid);
        if (started.empty()) Sleep(20);
    }
    ASSERT_EQ(started.size(), 1u);
    // Ending returns at once; the process's own handle says when it is gone.
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, started[0]);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(processes.terminate(started[0]));
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    for (const auto& p : processes.list()) EXPECT_NE(p.pid, started[0]);
    EXPECT_FALSE(processes.terminate(started[0]));  // already gone
    CloseHandle(process);
    fs::remove_all(folder);
}

// --- windows ---------------------------------------------------------------------------

LRESULT CALLBACK plain_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(hwnd, message, w, l);
}

TEST_F(Win32, WindowsAreListedWithOwnerClassTitleAndVisibility) {
    wintest::UiThread ui;
    HWND shown = nullptr, hidden = nullptr, other = nullptr;
    ui.run([&] {
        wintest::register_class(L"WeChatMainWndForPC", plain_procedure);
        shown = CreateWindowExW(0, L"WeChatMainWndForPC", L"微信", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300,
                                200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        hidden = CreateWindowExW(0, L"WeChatMainWndForPC", L"微信", WS_OVERLAPPEDWINDOW, 60, 60, 300, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        other = CreateWindowExW(0, L"WeChatMainWndForPC", L"微信 朋友圈", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 70,
                                70, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    });
    ASSERT_TRUE(shown && hidden && other);
    const auto list = platform::win32::windows().list();
    auto find = [&](HWND hwnd) {
        return std::find_if(list.begin(), list.end(), [&](const auto& w) {
            return w.handle == static_cast<platform::WindowHandle>(reinterpret_cast<uintptr_t>(hwnd));
        });
    };
    ASSERT_NE(find(shown), list.end());
    ASSERT_NE(find(hidden), list.end());  // hidden windows are listed too
    EXPECT_EQ(find(shown)->owner_pid, GetCurrentProcessId());
    EXPECT_EQ(find(shown)->class_name, "WeChatMainWndForPC");
    EXPECT_EQ(find(shown)->title, "微信");
    EXPECT_TRUE(find(shown)->visible);
    EXPECT_FALSE(find(hidden)->visible);
    EXPECT_EQ(find(other)->title, "微信 朋友圈");
    // Z order, topmost first: the last window shown lies above the first.
    EXPECT_LT(find(other) - list.begin(), find(shown) - list.begin());
    ui.run([&] {
        DestroyWindow(shown);
        DestroyWindow(hidden);
        DestroyWindow(other);
    });
}

TEST_F(Win32, RestoreShowsAMinimisedWindowAndItComesToTheFront) {
    wintest::UiThread ui;
    HWND window = nullptr;
    ui.run([&] {
        wintest::register_class(L"WxTestWnd", plain_procedure);
        window = CreateWindowExW(0, L"WxTestWnd", L"前台", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(window, SW_MINIMIZE);
    });
    ASSERT_TRUE(IsIconic(window));
    const auto handle = static_cast<platform::WindowHandle>(reinterpret_cast<uintptr_t>(window));
    platform::win32::windows().restore(handle);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(platform::win32::windows().set_foreground(handle));
    EXPECT_EQ(GetForegroundWindow(), window);
    ui.run([&] { DestroyWindow(window); });
}

// --- registry --------------------------------------------------------------------------

class Registry : public Win32 {
protected:
    static constexpr const wchar_t* key = L"SOFTWARE\\WxAssistTest\\WeChat";
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\WxAssistTest");
        HKEY software = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &software) == 0) {
            RegDeleteTreeW(software, L"WxAssistTest");
            RegCloseKey(software);
        }
        Win32::TearDown();
    }
    static void write(HKEY hive, REGSAM view, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY opened = nullptr;
        ASSERT_EQ(RegCreateKeyExW(hive, key, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &opened, nullptr), 0);
        ASSERT_EQ(RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size), 0);
        RegCloseKey(opened);
    }
};

TEST_F(Registry, CurrentUserValuesAreFoundMissingOrFailed) {
    const std::wstring path = L"C:\\Program Files\\腾讯\\WeChat";
    write(HKEY_CURRENT_USER, 0, L"InstallPath", REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * 2));
    const DWORD number = 3;
    write(HKEY_CURRENT_USER, 0, L"Count", REG_DWORD, &number, sizeof number);
    auto& registry = platform::win32::registry();
    const auto found = registry.read_string(platform::Hive::CurrentUser, "SOFTWARE\\WxAssistTest\\WeChat", "InstallPath");
    EXPECT_EQ(found.status, platform::RegistryRead::Status::Found);
    EXPECT_EQ(found.value, "C:\\Program Files\\腾讯\\WeChat");
    EXPECT_EQ(registry.read_string(platform::Hive::CurrentUser, "SOFTWARE\\WxAssistTest\\WeChat", "Nothing").status,
              platform::RegistryRead::Status::Missing);
    EXPECT_EQ(registry.read_string(platform::Hive::CurrentUser, "SOFTWARE\\WxAssistTest\\None", "InstallPath").status,
              platform::RegistryRead::Status::Missing);
    const auto wrong = registry.read_string(platform::Hive::CurrentUser, "SOFTWARE\\WxAssistTest\\WeChat", "Count");
    EXPECT_EQ(wrong.status, platform::RegistryRead::Status::Failed);
    EXPECT_FALSE(wrong.value.empty());
    // The other hive does not have it.
    EXPECT_EQ(registry.read_string(platform::Hive::LocalMachine, "SOFTWARE\\WxAssistTest\\WeChat", "InstallPath").status,
              platform::RegistryRead::Status::Missing);
}

TEST_F(Registry, LocalMachineValuesOfThirtyTwoBitProgramsAreFound) {
    const std::wstring path = L"D:\\WeChat";
    HKEY probe = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &probe,
                        nullptr) != 0)
        GTEST_SKIP() << "HKEY_LOCAL_MACHINE cannot be written without administrator rights";
    RegCloseKey(probe);
    write(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, L"InstallPath", REG_SZ, path.c_str(),
          static_cast<DWORD>((path.size() + 1) * 2));
    const auto found = platform::win32::registry().read_string(platform::Hive::LocalMachine,
                                                               "SOFTWARE\\WxAssistTest\\WeChat", "InstallPath");
    EXPECT_EQ(found.status, platform::RegistryRead::Status::Found);
    EXPECT_EQ(found.value, "D:\\WeChat");
}

// --- clipboard -------------------------------------------------------------------------

TEST_F(Win32, TheClipboardKeepsUnicodeTextAndWaitsForAnotherHolder) {
    auto& clipboard = platform::win32::clipboard();
    for (const std::string text : {"你好，世界", "emoji 😀\tand\r\nlines", ""}) {
        clipboard.set_text(text);
        EXPECT_EQ(clipboard.text(), text);
    }
    // Another program holds it open for a moment: the write waits and then succeeds.
    std::atomic<bool> held{false};
    std::thread holder([&] {
        OpenClipboard(nullptr);
        held = true;
        Sleep(300);
        CloseClipboard();
    });
    while (!held) Sleep(1);
    clipboard.set_text("之后");
    holder.join();
    EXPECT_EQ(clipboard.text(), "之后");
    // Nothing in text form.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(clipboard.text(), std::nullopt);
}

// --- files -----------------------------------------------------------------------------

TEST_F(Win32, FilesSeeWidePathsAndJoinWithBackslashes) {
    const auto folder = temp_folder(L"微信 安装");
    auto& files = platform::win32::files();
    EXPECT_TRUE(files.exists(utf8(folder)));
    EXPECT_FALSE(files.exists(utf8(folder / L"WeChat.exe")));
    std::ofstream(folder / L"WeChat.exe") << "x";
    EXPECT_TRUE(files.exists(files.join(utf8(folder), "WeChat.exe")));
    EXPECT_EQ(files.join("C:\\WeChat", "WeChat.exe"), "C:\\WeChat\\WeChat.exe");
    EXPECT_EQ(files.join("C:\\WeChat\\", "WeChat.exe"), "C:\\WeChat\\WeChat.exe");
    EXPECT_FALSE(files.exists(""));
    fs::remove_all(folder);
}

// --- the log ---------------------------------------------------------------------------

struct CodePageCase {
    const char* what;
    const char* code_page;
    std::string utf8;
    std::string expected;
};
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.what; }
class CodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePage, ConvertsWithOneReplacementForEachCharacterItCannotHold) {
    EXPECT_EQ(platform::to_code_page(GetParam().utf8, GetParam().code_page), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Log, CodePage,
    ::testing::Values(CodePageCase{"utf8_unchanged", "UTF-8", "微信 👍", "微信 👍"},
                      CodePageCase{"gbk", "CP936", "微信 ok", "\xCE\xA2\xD0\xC5 ok"},
                      CodePageCase{"gbk_without_emoji", "CP936", "赞👍!", "\xD4\xDE?!"},
                      CodePageCase{"western", "CP1252", "café 微", "caf\xE9 ?"},
                      CodePageCase{"no_best_fit", "CP1252", "ā", "?"},
                      CodePageCase{"broken_utf8", "CP1252", "a\xFF" "b", "a?b"},
                      CodePageCase{"unknown_code_page", "CP99999", "微信", "微信"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(LogFile, TheSystemCodePageIsTheAnsiCodePage) {
    const UINT ansi = GetACP();
    EXPECT_EQ(platform::system_code_page(), ansi == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(ansi));
}

TEST(LogFile, StandardOutputMovesToTheFileAndTheFirstOneStaysReachable) {
    const auto folder = temp_folder(L"日志");
    const auto path = folder / L"2024-01-02.log";
    std::ofstream(path) << "an earlier run\n";
    std::fflush(stdout);
    const auto first = platform::redirect_standard_output(path);
    std::fputs("to the file\n", stdout);
    std::fflush(stdout);
    platform::write_output(first, "");  // the first standard output is still open
    _dup2(static_cast<int>(first), _fileno(stdout));  // gtest reports there again
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "to the file\n");  // emptied at the start, no CR added
}

// --- input and the stop key ----------------------------------------------------------

wintest::UiThread* input_ui = nullptr;

LRESULT CALLBACK input_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_LBUTTONDOWN:
            input_ui->record("down " + std::to_string(GET_X_LPARAM(l)) + "," + std::to_string(GET_Y_LPARAM(l)));
            return 0;
        case WM_LBUTTONUP: input_ui->record("up"); return 0;
        case WM_KEYDOWN: {
            if (w == VK_CONTROL) return 0;  // recorded with the key it goes with
            const bool control = GetKeyState(VK_CONTROL) < 0;
            input_ui->record(std::string("key ") + (control ? "ctrl+" : "") + std::to_string(w));
            return 0;
        }
        case WM_MOUSEWHEEL: input_ui->record("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(w))); return 0;
    }
    return DefWindowProcW(hwnd, message, w, l);
}

TEST_F(Win32, PointerKeysAndWheelReachOurWindow) {
    wintest::UiThread ui;
    input_ui = &ui;
    HWND window = nullptr;
    ui.run([&] {
        wintest::register_class(L"WxInputWnd", input_procedure);
        window = CreateWindowExW(WS_EX_TOPMOST, L"WxInputWnd", L"输入", WS_POPUP | WS_VISIBLE, 200, 150, 400, 300,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(window);
        SetFocus(window);
    });
    auto& input = platform::win32::input();
    input.move_pointer(250, 175);
    POINT at{};
    GetCursorPos(&at);
    EXPECT_EQ(at.x, 250);
    EXPECT_EQ(at.y, 175);
    input.left_click();
    using platform::Key;
    for (Key key : {Key::Down, Key::Escape, Key::CtrlA, Key::CtrlV, Key::Delete}) input.press(key);
    input.wheel(-3);
    const auto events = ui.wait_for_events(8);
    EXPECT_EQ(events, (std::vector<std::string>{"down 50,25", "up", "key 40", "key 27", "key ctrl+65",
                                                 "key ctrl+86", "key 46", "wheel -360"}));
    ui.run([&] { DestroyWindow(window); });
    input_ui = nullptr;
}

// The hook takes the chosen key from the user, never a key a program injects: the
// program's own presses (SendInput) carry LLKHF_INJECTED.
TEST(StopKeyPress, TheChosenKeyFromTheUserAlone) {
    using platform::StopKey;
    const struct {
        unsigned long vk, flags;
        StopKey key;
        bool stops;
    } cases[] = {
        {VK_LSHIFT, 0, StopKey::Shift, true},
        {VK_RSHIFT, 0, StopKey::Shift, true},
        {VK_SHIFT, 0, StopKey::Shift, true},
        {VK_LSHIFT, LLKHF_INJECTED, StopKey::Shift, false},
        {VK_F12, 0, StopKey::F12, true},
        {VK_F12, LLKHF_INJECTED, StopKey::F12, false},
        {VK_LSHIFT, 0, StopKey::F12, false},  // Shift (an input method's switch) with F12 chosen
        {VK_PAUSE, 0, StopKey::Pause, true},
        {VK_F12, 0, StopKey::Pause, false},
        {VK_CONTROL, 0, StopKey::Shift, false},
        {VK_DOWN, LLKHF_INJECTED | LLKHF_EXTENDED, StopKey::Shift, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vk) + " " + std::to_string(c.flags));
        EXPECT_EQ(platform::win32::is_stop_press(c.vk, c.flags, c.key), c.stops);
    }
}

// Keys this program presses (SendInput, as its Down, Ctrl+V and Enter go) reach the hook
// injected, and Shift among them does not end the wait.
TEST_F(Win32, TheStopKeyHookPassesOverInjectedKeys) {
    // Shared with the watcher, which outlives the test: the hook never fires.
    struct Wait {
        std::atomic<bool> seen{false};
        std::atomic<bool> failed{false};
    };
    auto wait = std::make_shared<Wait>();
    std::thread watcher([wait] {
        try {
            platform::win32::keyboard_hook().wait_for_key(platform::StopKey::Shift);
            wait->seen = true;
        } catch (const std::exception&) {
            wait->failed = true;
        }
    });
    auto tap = [](WORD vk) {
        INPUT keys[2]{};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = vk;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
    };
    Sleep(300);  // the hook is set meanwhile
    for (WORD vk : {WORD(VK_DOWN), WORD(VK_CONTROL), WORD(VK_LSHIFT), WORD(VK_RSHIFT), WORD(VK_RETURN)}) tap(vk);
    Sleep(300);
    EXPECT_FALSE(wait->seen.load()) << "a key the program injected ended the wait";
    EXPECT_FALSE(wait->failed.load());
    watcher.detach();
}

}  // namespace
