#include <windows.h>

#include <stdexcept>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

void send(std::vector<INPUT>& inputs) {
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // Fewer than given: blocked by a program of higher integrity, or the desktop is locked.
    if (sent != inputs.size()) throw std::runtime_error(last_error_text("SendInput was refused"));
}

INPUT mouse(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.mouseData = data;
    input.mi.dwFlags = flags;
    return input;
}

INPUT key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    const bool extended = vk == VK_DOWN || vk == VK_DELETE;  // the keys of the arrow block
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

// The absolute coordinate of a pixel on an axis of the virtual screen: the smallest
// value in 0..65535 that the system maps back to that pixel (pixel = value * size / 65536).
LONG normalised(long pixel, int origin, int size) {
    if (size <= 0) return 0;
    const long long offset = pixel - origin;
    long long value = (offset * 65536 + size - 1) / size;
    if (value < 0) value = 0;
    if (value > 65535) value = 65535;
    return static_cast<LONG>(value);
}

}  // namespace

void Win32Input::move_pointer(long x, long y) {
    std::vector<INPUT> inputs{mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                                    normalised(x, GetSystemMetrics(SM_XVIRTUALSCREEN),
                                               GetSystemMetrics(SM_CXVIRTUALSCREEN)),
                                    normalised(y, GetSystemMetrics(SM_YVIRTUALSCREEN),
                                               GetSystemMetrics(SM_CYVIRTUALSCREEN)))};
    send(inputs);
}

void Win32Input::left_click() {
    std::vector<INPUT> inputs{mouse(MOUSEEVENTF_LEFTDOWN), mouse(MOUSEEVENTF_LEFTUP)};
    send(inputs);
}

void Win32Input::press(Key which) {
    std::vector<INPUT> inputs;
    auto tap = [&](WORD vk) {
        inputs.push_back(key(vk, false));
        inputs.push_back(key(vk, true));
    };
    auto with_control = [&](WORD vk) {
        inputs.push_back(key(VK_CONTROL, false));
        tap(vk);
        inputs.push_back(key(VK_CONTROL, true));
    };
    switch (which) {
        case Key::Down: tap(VK_DOWN); break;
        case Key::Escape: tap(VK_ESCAPE); break;
        case Key::CtrlA: with_control('A'); break;
        case Key::CtrlV: with_control('V'); break;
        case Key::Delete: tap(VK_DELETE); break;
        case Key::Enter: tap(VK_RETURN); break;
        case Key::CtrlEnter: with_control(VK_RETURN); break;
        case Key::Home: tap(VK_HOME); break;
        case Key::End: tap(VK_END); break;
        case Key::PageDown: tap(VK_NEXT); break;
    }
    send(inputs);
}

void Win32Input::wheel(int notches) {
    if (notches == 0) return;
    // One event for all notches: WHEEL_DELTA per notch, positive away from the user (up).
    std::vector<INPUT> inputs{mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(notches * WHEEL_DELTA))};
    send(inputs);
}

Win32Input& input() {
    static auto* instance = new Win32Input();
    return *instance;
}

}  // namespace platform::win32
