#include <windows.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/win32/desktop.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

// Another program may hold the clipboard open for a moment (clipboard managers, remote
// desktops): opening is tried again for up to a second.
constexpr int open_attempts = 50;
constexpr auto open_retry_pause = std::chrono::milliseconds(20);

// The clipboard open for the life of the object, owned by a message-only window of its
// own (EmptyClipboard with no owner would leave SetClipboardData without one).
class OpenClipboardScope {
public:
    OpenClipboardScope() {
        owner_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        for (int attempt = 0; attempt < open_attempts; ++attempt) {
            if (OpenClipboard(owner_)) {
                open_ = true;
                return;
            }
            std::this_thread::sleep_for(open_retry_pause);
        }
        const std::string why = last_error_text("the clipboard is held by another program");
        if (owner_) DestroyWindow(owner_);
        throw std::runtime_error(why);
    }
    ~OpenClipboardScope() {
        if (open_) CloseClipboard();
        if (owner_) DestroyWindow(owner_);
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;

private:
    HWND owner_ = nullptr;
    bool open_ = false;
};

}  // namespace

void Win32Clipboard::set_text(const std::string& text) {
    const std::wstring wide = widen(text);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) throw std::runtime_error(last_error_text("cannot write the clipboard"));
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        throw std::runtime_error(last_error_text("cannot write the clipboard"));
    }
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    try {
        OpenClipboardScope open;
        if (!EmptyClipboard()) throw std::runtime_error(last_error_text("cannot empty the clipboard"));
        if (!SetClipboardData(CF_UNICODETEXT, memory))
            throw std::runtime_error(last_error_text("cannot write the clipboard"));
    } catch (...) {
        GlobalFree(memory);  // still ours: SetClipboardData takes it only when it succeeds
        throw;
    }
}

std::optional<std::string> Win32Clipboard::text() {
    OpenClipboardScope open;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::nullopt;
    const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
    if (!wide) return std::nullopt;
    const size_t limit = GlobalSize(data) / sizeof(wchar_t);
    const size_t length = wcsnlen(wide, limit);
    std::string text = narrow(std::wstring_view(wide, length));
    GlobalUnlock(data);
    return text;
}

Win32Clipboard& clipboard() {
    static auto* instance = new Win32Clipboard();
    return *instance;
}

}  // namespace platform::win32
