// The Automation contract on Windows UI Automation, over a desktop of our own made of
// standard Win32 controls on a thread of their own. Under Wine, the cases whose calls
// Wine's UI Automation does not implement are skipped with the reason.
#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "support/automation_contract.h"
#include "platform/win32/desktop.h"
#include "platform/win32/uia_automation.h"
#include "ui_thread.h"

namespace {

enum ControlId : int {
    toolbar_ok = 101,
    toolbar_cancel,
    group_ok,
    back_ok,
    edit_box,
    list_box,
    group_box,
    late_text,
};

wintest::UiThread* current_ui = nullptr;
WNDPROC edit_procedure = nullptr;
WNDPROC list_procedure = nullptr;
WNDPROC group_procedure = nullptr;

const char* key_name(WPARAM vk) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (control && vk == 'A') return "CtrlA";
    if (control && vk == 'V') return "CtrlV";
    switch (vk) {
        case VK_DOWN: return "Down";
        case VK_ESCAPE: return "Escape";
        case VK_DELETE: return "Delete";
    }
    return nullptr;
}

void record_command(WPARAM w) {
    if (HIWORD(w) != BN_CLICKED) return;
    static const std::map<int, std::string> names = {{toolbar_ok, "toolbar.ok"},
                                                     {toolbar_cancel, "toolbar.cancel"},
                                                     {group_ok, "group.ok"},
                                                     {back_ok, "back.ok"}};
    if (auto it = names.find(LOWORD(w)); it != names.end()) current_ui->record("click " + it->second);
}

LRESULT CALLBACK container(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_COMMAND) record_command(w);
    if (message == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE) {
        if (HWND edit = FindWindowExW(FindWindowExW(FindWindowExW(hwnd, nullptr, L"ContractPane", L"内容"), nullptr,
                                                    L"Button", L"分组"),
                                      nullptr, L"Edit", nullptr))
            SetFocus(edit);
        return 0;
    }
    return DefWindowProcW(hwnd, message, w, l);
}

LRESULT CALLBACK edit_keys(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_KEYDOWN)
        if (const char* name = key_name(w)) current_ui->record(std::string("key ") + name + " 输入");
    return CallWindowProcW(edit_procedure, hwnd, message, w, l);
}

LRESULT CALLBACK list_wheel(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_MOUSEWHEEL) {
        current_ui->record("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA) + " 列表");
        return 0;
    }
    return CallWindowProcW(list_procedure, hwnd, message, w, l);
}

// The group box passes its buttons' clicks on, as a container does.
LRESULT CALLBACK group_commands(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_COMMAND) record_command(w);
    return CallWindowProcW(group_procedure, hwnd, message, w, l);
}

HWND child(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style, int x, int y, int w, int h,
           int id = 0) {
    return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

class UiaBackend final : public contract::Backend {
public:
    UiaBackend() {
        current_ui = &ui_;
        ui_.run([this] { build(); });
    }
    ~UiaBackend() override {
        ui_.run([this] {
            DestroyWindow(front_);
            DestroyWindow(back_);
        });
        current_ui = nullptr;
    }

    platform::Automation& automation() override { return platform::win32::automation(); }
    platform::Input& input() override { return platform::win32::input(); }
    platform::Clipboard& clipboard() override { return platform::win32::clipboard(); }
    platform::Clock& clock() override { return clock_; }
    std::vector<std::string> events() override {
        Sleep(200);  // input is delivered asynchronously
        return ui_.events();
    }
    void remove_group() override {
        ui_.run([this] { DestroyWindow(group_); });
    }
    void add_late_text(double seconds) override {
        const HWND content = content_;
        std::thread([content, seconds] {
            Sleep(static_cast<DWORD>(seconds * 1000));
            SendMessageTimeoutW(content, WM_APP + 7, 0, 0, SMTO_BLOCK, 2000, nullptr);
        }).detach();
    }

private:
    static LRESULT CALLBACK pane(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_COMMAND) record_command(w);
        if (message == WM_APP + 7) {
            child(hwnd, L"Static", L"迟到", 0, 310, 400, 100, 20, late_text);
            return 0;
        }
        return DefWindowProcW(hwnd, message, w, l);
    }

    void build() {
        wintest::register_class(L"ContractWnd", container);
        wintest::register_class(L"ContractPane", pane);
        auto* instance = GetModuleHandleW(nullptr);
        back_ = CreateWindowExW(0, L"ContractWnd", L"后窗", WS_POPUP | WS_VISIBLE, 1000, 100, 300, 300, nullptr,
                                nullptr, instance, nullptr);
        child(back_, L"Button", L"确定", BS_PUSHBUTTON, 10, 10, 90, 40, back_ok);
        front_ = CreateWindowExW(0, L"ContractWnd", L"契约窗口", WS_POPUP | WS_VISIBLE, 100, 100, 600, 500,
                                 nullptr, nullptr, instance, nullptr);
        HWND toolbar = child(front_, L"ContractPane", L"工具栏", 0, 0, 0, 600, 60);
        child(toolbar, L"Button", L"确定", BS_PUSHBUTTON, 10, 10, 90, 40, toolbar_ok);
        child(toolbar, L"Button", L"取消", BS_PUSHBUTTON, 110, 10, 90, 40, toolbar_cancel);
        content_ = child(front_, L"ContractPane", L"内容", 0, 0, 60, 600, 440);
        group_ = child(content_, L"Button", L"分组", BS_GROUPBOX, 10, 10, 290, 230, group_box);
        group_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(group_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(group_commands)));
        child(group_, L"Static", L"标签", 0, 10, 10, 180, 20);
        child(group_, L"Button", L"确定", BS_PUSHBUTTON, 10, 40, 180, 40, group_ok);
        HWND edit = child(group_, L"Edit", L"输入", WS_BORDER, 10, 90, 270, 30, edit_box);
        edit_procedure =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_keys)));
        HWND list = child(content_, L"ListBox", L"列表", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 310, 10,
                          280, 120, list_box);
        for (const wchar_t* item : {L"项目1", L"项目2", L"项目3"})
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendMessageW(list, LB_SETITEMHEIGHT, 0, 60);
        list_procedure =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_wheel)));
        SetWindowPos(front_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(front_);
    }

    wintest::UiThread ui_;
    platform::RealClock clock_;
    HWND front_ = nullptr;
    HWND back_ = nullptr;
    HWND content_ = nullptr;
    HWND group_ = nullptr;
};

// Why UI Automation cannot be used here, or empty. Wine 8.0 registers no CUIAutomation
// class (its UI Automation client came later), so under such a Wine every case skips;
// on Windows a failure to start is a failure of the case.
const std::string& wine_lacks_uia() {
    static const std::string reason = [] {
        if (!wintest::under_wine()) return std::string();
        try {
            platform::win32::automation();
            return std::string();
        } catch (const std::exception& failure) {
            return "Wine " + wintest::wine_version() + " has no UI Automation client: " + failure.what();
        }
    }();
    return reason;
}

void skip_what_wine_lacks() {
    if (!wine_lacks_uia().empty()) GTEST_SKIP() << wine_lacks_uia();
}

// Stands in for a skipped case, whose body never runs.
class NoAutomation final : public platform::Automation {
public:
    platform::ElementRef root() override { return nullptr; }
    platform::ElementRef parent(const platform::ElementRef&) override { return nullptr; }
    platform::ElementRef first_child(const platform::ElementRef&) override { return nullptr; }
    platform::ElementRef next_sibling(const platform::ElementRef&) override { return nullptr; }
    platform::ElementRef previous_sibling(const platform::ElementRef&) override { return nullptr; }
    platform::ElementInfo info(const platform::ElementRef&) override { return {}; }
    platform::ElementRef focused() override { return nullptr; }
    void activate_window(const platform::ElementRef&) override {}
    void maximize_window(const platform::ElementRef&) override {}
};

class SkippedBackend final : public contract::Backend {
public:
    platform::Automation& automation() override { return automation_; }
    platform::Input& input() override { return platform::win32::input(); }
    platform::Clipboard& clipboard() override { return platform::win32::clipboard(); }
    platform::Clock& clock() override { return clock_; }
    std::vector<std::string> events() override { return {}; }
    void remove_group() override {}
    void add_late_text(double) override {}

private:
    NoAutomation automation_;
    platform::RealClock clock_;
};

std::unique_ptr<contract::Backend> make() {
    skip_what_wine_lacks();
    if (::testing::Test::IsSkipped()) return std::make_unique<SkippedBackend>();
    return std::make_unique<UiaBackend>();
}

}  // namespace

namespace contract {
INSTANTIATE_TEST_SUITE_P(Win32, AutomationContract, ::testing::Values(BackendFactory{"UiAutomation", make}),
                         backend_name);
// UI Automation's FindFirst is the server's own search.
INSTANTIATE_TEST_SUITE_P(Win32, NativeFindContract, ::testing::Values(BackendFactory{"UiAutomation", make}),
                         backend_name);
}  // namespace contract
