#include "platform/win32/system_dlls.h"

#include <string>

namespace platform::win32 {

bool restrict_dll_search() {
    using SetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
    auto set = reinterpret_cast<SetDefaultDllDirectories>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    return set && set(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

HMODULE system_library(const wchar_t* name) {
    // By its full path: a name alone would answer with a module of that name loaded
    // already, from wherever it came.
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void announce_running() { CreateMutexW(nullptr, FALSE, running_mutex_name); }

std::optional<WindowsVersion> windows_version() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto get = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get || get(&info) != 0) return std::nullopt;
    return WindowsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

bool windows_too_old() {
    const auto version = windows_version();
    if (!version) return false;  // cannot tell: let it try
    if (version->major != 10) return version->major < 10;
    return version->build < minimum_windows_build;
}

namespace {

// user32.dll is a KnownDLL and loaded already; its newer functions are looked up once.
template <class Function>
Function user32_function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT screen_dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

UINT dpi_for_window(HWND window) {
    static const auto get = user32_function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    return get ? get(window) : screen_dpi();
}

UINT dpi_for_system() {
    static const auto get = user32_function<UINT(WINAPI*)()>("GetDpiForSystem");
    return get ? get() : screen_dpi();
}

BOOL adjust_window_rect_for_dpi(RECT* rect, DWORD style, DWORD ex_style, UINT dpi) {
    static const auto adjust = user32_function<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    return adjust ? adjust(rect, style, FALSE, ex_style, dpi) : AdjustWindowRectEx(rect, style, FALSE, ex_style);
}

std::optional<DPI_AWARENESS> thread_dpi_awareness() {
    static const auto context = user32_function<DPI_AWARENESS_CONTEXT(WINAPI*)()>("GetThreadDpiAwarenessContext");
    static const auto awareness =
        user32_function<DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT)>("GetAwarenessFromDpiAwarenessContext");
    if (!context || !awareness) return std::nullopt;
    return awareness(context());
}

}  // namespace platform::win32
