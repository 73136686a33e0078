// The program's windows on a Linux desktop live in a module of their own (the WebKitGTK
// toolkit), loaded beside the executable only when a window is wanted: a headless run
// never maps WebKitGTK or GTK. The module offers one C function that opens the desktop
// and hands back the program's own side of it; its objects live as long as the process.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace platform {
class Clipboard;
class KeyboardHook;
class WindowToolkit;
}  // namespace platform

extern "C" {

// What the module's entry point fills in.
struct wx_window_module_desktop {
    platform::WindowToolkit* toolkit;
    platform::Clipboard* clipboard;          // the desktop's clipboard (the page's paste)
    platform::KeyboardHook* keyboard_hook;   // null: the desktop has no stop-key listener
};

// The entry point, found by this name: 1 when the desktop is open and *desktop is filled
// in (the calling thread has become the window thread), 0 when no display could be
// opened, -1 on a failure whose text goes into error (cut to error_size, NUL-terminated).
// Nothing is thrown across it.
int wx_window_module_open(wx_window_module_desktop* desktop, char* error, std::size_t error_size);
}

namespace platform::posix {

// Loads the window module at this path and opens the desktop through it, on the calling
// thread. Nothing when no display is named (DISPLAY, WAYLAND_DISPLAY), without loading
// the module, or when the module could open none. Throws std::runtime_error, naming the
// module, when it is missing, is not a module of this program or fails to open.
std::optional<wx_window_module_desktop> open_window_module(const std::filesystem::path& module);

}  // namespace platform::posix
