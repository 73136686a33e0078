#include <cstdio>
#include <cstdlib>

#include "app/main.h"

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
#ifdef WX_HAVE_GTK
    const int exit_code = app::main(argc, argv, open_gtk_desktop);
#else
    const int exit_code = app::main(argc, argv);
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code);
}
