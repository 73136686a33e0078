// The Windows the program runs on, and the oldest it runs on. No <windows.h> here: the
// portable start-up code includes it.
#pragma once

#include <optional>

namespace platform::win32 {

// The oldest Windows the program runs on: Windows 10 1607 (build 14393), whose
// per-monitor DPI functions it uses
// (https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-getdpiforwindow:
// "Minimum supported client: Windows 10, version 1607").
inline constexpr unsigned long minimum_windows_build = 14393;
inline constexpr const char* minimum_windows_name = "Windows 10 1607";

// The system's own version (RtlGetVersion, which no compatibility shim alters;
// https://learn.microsoft.com/windows-hardware/drivers/ddi/wdm/nf-wdm-rtlgetversion).
struct WindowsVersion {
    unsigned long major = 0, minor = 0, build = 0;
};
std::optional<WindowsVersion> windows_version();

// Whether this Windows is older than the oldest the program runs on.
bool windows_too_old();

}  // namespace platform::win32
