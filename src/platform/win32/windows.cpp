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

// SetForegroundWindow while this thread's input is attached to the foreground thread's:
// attached, the two share one input state, and the foreground may then pass within it
// (https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-attachthreadinput).
// Detached again at once, so that no later input of ours waits on that thread.
bool set_foreground_attached(HWND hwnd) {
    // AttachThreadInput needs a message queue on both threads; this call makes ours.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    const DWORD own = GetCurrentThreadId();
    const HWND foreground = GetForegroundWindow();
    const DWORD foreground_thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const bool attached =
        foreground_thread && foreground_thread != own && AttachThreadInput(own, foreground_thread, TRUE);
    const bool done = SetForegroundWindow(hwnd) != FALSE;
    if (attached) AttachThreadInput(own, foreground_thread, FALSE);
    return done;
}

// The key-press exception: Windows enables SetForegroundWindow again after the ALT key
// is pressed (LockSetForegroundWindow remarks,
// https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-locksetforegroundwindow;
// the conditions are those of
// https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-setforegroundwindow).
// ALT is held only around the call and another key, one that no program takes (0xE8 is
// unassigned), lies between its press and release, so that releasing it opens no menu.
bool set_foreground_after_alt(HWND hwnd) {
    INPUT keys[4]{};
    const WORD sequence[4] = {VK_MENU, 0xE8, 0xE8, VK_MENU};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = sequence[i];
        keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    if (SendInput(2, keys, sizeof(INPUT)) != 2) return false;  // refused: nothing pressed
    const bool done = set_foreground_attached(hwnd);
    SendInput(2, keys + 2, sizeof(INPUT));
    return done;
}

}  // namespace

bool bring_to_front(WindowHandle window) {
    const HWND hwnd = hwnd_of(window);
    if (!IsWindow(hwnd)) return false;
    if (GetForegroundWindow() == hwnd) return true;
    return set_foreground_attached(hwnd) || set_foreground_after_alt(hwnd);
}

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

bool Win32Windows::set_foreground(WindowHandle window) { return bring_to_front(window); }

Win32Windows& windows() {
    static auto* instance = new Win32Windows();
    return *instance;
}

}  // namespace platform::win32
