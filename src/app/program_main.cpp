#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/main.h"

#if defined(_WIN32)
#include "platform/win32/console.h"
#include "platform/win32/system_dlls.h"
#endif

#ifdef WX_WINDOW_MODULE
#include "platform/posix/window_module.h"
#include "platform/program.h"

namespace {

// The program's own side on a Linux desktop, from the window module beside the
// executable: GTK windows, the desktop's clipboard and, on X11, the Shift key listener.
std::optional<app::RealDesktop> open_module_desktop() {
    const auto opened = platform::posix::open_window_module(platform::executable_dir() / WX_WINDOW_MODULE);
    if (!opened) return std::nullopt;
    return app::RealDesktop{opened->toolkit, opened->clipboard, opened->keyboard_hook};
}

}  // namespace
#endif

// The process ends as soon as the program is done: task workers, the stop watcher and
// the splash timer are background threads that must not hold it open, and no static
// destructor may run under them.
int main(int argc, char** argv) {
#if defined(_WIN32)
    // Before anything can load a DLL by its name: never from the working folder or PATH.
    platform::win32::restrict_dll_search();
    // Held until the process ends: the installer and the uninstaller look for it to know
    // that the program runs (platform/win32/system_dlls.h).
    platform::win32::announce_running();
    // The arguments as UTF-8 from the wide command line (argv holds only what the ANSI
    // code page can), and standard streams that pass UTF-8 bytes through unchanged.
    std::vector<std::string> arguments = platform::win32::utf8_arguments();
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();
    platform::win32::prepare_standard_streams();
#endif
#ifdef WX_WINDOW_MODULE
    const int exit_code = app::main(argc, argv, open_module_desktop);
#else
    const int exit_code = app::main(argc, argv);
#endif
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(_WIN32)
    platform::win32::restore_console();
#endif
    std::_Exit(exit_code);
}
