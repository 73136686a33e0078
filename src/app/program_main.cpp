#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/main.h"

#if defined(_WIN32)
#include "platform/win32/console.h"
#endif

#ifdef WX_HAVE_GTK
#include "platform/gtk/clipboard.h"
#include "platform/gtk/shift_listener.h"
#include "platform/gtk/toolkit.h"

namespace {

// The program's own side on a Linux desktop: GTK windows, the desktop's clipboard and,
// on X11, the Shift key listener.
std::optional<app::RealDesktop> open_gtk_desktop() {
    if (!platform::gtk::open_display()) return std::nullopt;
    app::RealDesktop desktop;
    desktop.toolkit = new platform::gtk::Toolkit();  // lives as long as the process
    desktop.clipboard = &platform::gtk::clipboard();
    if (platform::gtk::is_x11()) desktop.keyboard_hook = &platform::gtk::shift_listener();
    return desktop;
}

}  // namespace
#endif

// The process ends as soon as the program is done: task workers, the stop watcher and
// the splash timer are background threads that must not hold it open, and no static
// destructor may run under them.
int main(int argc, char** argv) {
#if defined(_WIN32)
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
#ifdef WX_HAVE_GTK
    const int exit_code = app::main(argc, argv, open_gtk_desktop);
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
