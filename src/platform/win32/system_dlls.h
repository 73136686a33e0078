// The DLLs main.exe takes from the system, and from where. main.exe lives in a folder
// the user's programs can write (the per-user install), so a DLL of a system name
// dropped beside it must never be what loads: the executable imports only DLLs on the
// system's KnownDLLs list (always its own copies; "Known DLLs" in
// https://learn.microsoft.com/windows/win32/dlls/dynamic-link-library-search-order),
// every other system DLL is loaded here from System32 alone, and the functions newer
// than what main.exe must start on are looked up at run time, so that on an older
// Windows it starts and says what it needs instead of being refused by the loader.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/win32/windows_version.h"

namespace platform::win32 {

// The process's DLL search from here on: System32 and main.exe's folder, no longer the
// working folder or PATH. Called first thing in main(). SetDefaultDllDirectories is
// looked up, as its documentation tells callers on Windows 7 to do
// (https://learn.microsoft.com/windows/win32/api/libloaderapi/nf-libloaderapi-setdefaultdlldirectories);
// false when the system has none.
bool restrict_dll_search();

// A system DLL from System32 by its full path, and what it loads in turn from System32
// only (LOAD_LIBRARY_SEARCH_SYSTEM32, https://learn.microsoft.com/windows/win32/api/libloaderapi/nf-libloaderapi-loadlibraryexw);
// nullptr when it is not there. It stays loaded for the life of the process.
HMODULE system_library(const wchar_t* name);

// A function of a system DLL (system_library), or nullptr.
template <class Function>
Function system_function(const wchar_t* library, const char* name) {
    HMODULE module = system_library(library);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The named mutex that main.exe holds while it runs, in the session's namespace (a
// name without a prefix is Local\\; https://learn.microsoft.com/windows/win32/api/synchapi/nf-synchapi-createmutexw):
// the installer and the uninstaller (scripts/windows-installer.nsi) refuse to replace or
// remove the program while it exists. The handle is never closed; the system closes it
// when the process ends, however it ends.
inline constexpr const wchar_t* running_mutex_name = L"wxassist.main.running";
void announce_running();

// The DPI functions of Windows 10 1607, with what older systems have in their place: the
// system DPI of the screen (GetDeviceCaps LOGPIXELSX) and the frame without DPI.
UINT dpi_for_window(HWND window);
UINT dpi_for_system();
BOOL adjust_window_rect_for_dpi(RECT* rect, DWORD style, DWORD ex_style, UINT dpi);
// The calling thread's DPI awareness; nothing where the system cannot tell.
std::optional<DPI_AWARENESS> thread_dpi_awareness();

}  // namespace platform::win32
