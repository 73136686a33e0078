#include <windows.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "platform/services.h"
#include "platform/win32/desktop.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

// The hook procedure runs on the thread that set the hook, inside its message loop; the
// thread's own state is reached through these.
thread_local bool key_seen = false;
thread_local StopKey wanted_key = StopKey::Shift;

LRESULT CALLBACK on_key(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        if (is_stop_press(key->vkCode, key->flags, wanted_key)) {
            key_seen = true;
            PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);  // wakes the loop
        }
    }
    // Observe only: the key always goes on to the window that has the focus.
    return CallNextHookEx(nullptr, code, message, data);
}

// The hook thread's body: sets the hook, runs the message loop until the key goes down.
void watch(std::promise<void>& outcome, StopKey key) {
    key_seen = false;
    wanted_key = key;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, on_key, GetModuleHandleW(nullptr), 0);
    if (!hook) {
        outcome.set_exception(std::make_exception_ptr(
            std::runtime_error(last_error_text("cannot set the keyboard hook"))));
        return;
    }
    BOOL got = TRUE;
    while (!key_seen && (got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    UnhookWindowsHookEx(hook);
    if (key_seen)
        outcome.set_value();
    else
        outcome.set_exception(std::make_exception_ptr(
            std::runtime_error("the keyboard hook's message loop ended")));
}

}  // namespace

// LLKHF_INJECTED: "the event was injected" (SendInput, keybd_event), from any process;
// https://learn.microsoft.com/windows/win32/api/winuser/ns-winuser-kbdllhookstruct
bool is_stop_press(unsigned long virtual_key, unsigned long flags, StopKey key) {
    if (flags & LLKHF_INJECTED) return false;
    switch (key) {
        case StopKey::Shift: return virtual_key == VK_SHIFT || virtual_key == VK_LSHIFT || virtual_key == VK_RSHIFT;
        case StopKey::F12: return virtual_key == VK_F12;
        case StopKey::Pause: return virtual_key == VK_PAUSE;
    }
    return false;
}

void Win32KeyboardHook::wait_for_key(StopKey key) {
    std::promise<void> outcome;
    auto done = outcome.get_future();
    std::thread hook_thread([&outcome, key] { watch(outcome, key); });
    {
        ClockBlocked waiting(platform::clock());
        done.wait();
    }
    hook_thread.join();
    done.get();  // rethrows a hook failure
}

Win32KeyboardHook& keyboard_hook() {
    static auto* instance = new Win32KeyboardHook();
    return *instance;
}

}  // namespace platform::win32
