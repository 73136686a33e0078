// SystemParametersInfoW
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-systemparametersinfow):
// SPI_GETSCREENREADER fills a BOOL through pvParam; SPI_SETSCREENREADER takes the new
// value in uiParam. fWinIni SPIF_SENDCHANGE alone broadcasts WM_SETTINGCHANGE to the
// top-level windows and leaves the user profile as it is (no SPIF_UPDATEINIFILE), so
// the setting lasts for the session at most. The flag means "a screen reviewer is
// running" (https://learn.microsoft.com/en-us/windows/win32/winauto/screen-reader-parameter);
// Narrator itself does not set it.
#include "platform/win32/accessibility.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win32/text.h"

namespace platform::win32 {

bool Win32ScreenReaderFlag::is_set() {
    BOOL on = FALSE;
    if (!SystemParametersInfoW(SPI_GETSCREENREADER, 0, &on, 0))
        throw std::runtime_error(last_error_text("cannot read the screen-reader flag"));
    return on != FALSE;
}

void Win32ScreenReaderFlag::set(bool on) {
    if (!SystemParametersInfoW(SPI_SETSCREENREADER, on ? TRUE : FALSE, nullptr, SPIF_SENDCHANGE))
        throw std::runtime_error(last_error_text("cannot set the screen-reader flag"));
}

Win32ScreenReaderFlag& screen_reader_flag() {
    static auto* instance = new Win32ScreenReaderFlag();
    return *instance;
}

}  // namespace platform::win32
