#include <windows.h>

#include "platform/win32/desktop.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

HWND hwnd_of(WindowHandle handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)); }

BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;  // never ends the enumeration early
}

std::string class_of(HWND hwnd) {
    wchar_t name[256];
    const int length = GetClassNameW(hwnd, name, 256);
    return length > 0 ? narrow(std::wstring_view(name, static_cast<size_t>(length))) : std::string();
}

std::string title_of(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring title(static_cast<size_t>(length) + 1, L'\0');
    const int read = GetWindowTextW(hwnd, title.data(), length + 1);
    title.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return narrow(title);
}

}  // namespace

std::vector<TopLevelWindow> Win32Windows::list() {
    std::vector<HWND> handles;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&handles));  // Z order, topmost first
    std::vector<TopLevelWindow> windows;
    windows.reserve(handles.size());
    for (HWND hwnd : handles) {
        DWORD pid = 0;
        if (!GetWindowThreadProcessId(hwnd, &pid)) continue;  // closed meanwhile
        TopLevelWindow window;
        window.handle = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(hwnd));
        window.owner_pid = pid;
        window.class_name = class_of(hwnd);
        window.title = title_of(hwnd);
        window.visible = IsWindowVisible(hwnd) != FALSE;
        windows.push_back(std::move(window));
    }
    return windows;
}

void Win32Windows::restore(WindowHandle window) { ShowWindow(hwnd_of(window), SW_RESTORE); }

bool Win32Windows::set_foreground(WindowHandle window) { return SetForegroundWindow(hwnd_of(window)) != FALSE; }

Win32Windows& windows() {
    static auto* instance = new Win32Windows();
    return *instance;
}

}  // namespace platform::win32
