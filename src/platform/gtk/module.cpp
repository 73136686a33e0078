// The window module's entry point: the program's own side of a GTK desktop.
#include <cstdio>
#include <exception>

#include "platform/gtk/clipboard.h"
#include "platform/gtk/shift_listener.h"
#include "platform/gtk/toolkit.h"
#include "platform/posix/window_module.h"

extern "C" __attribute__((visibility("default"))) int wx_window_module_open(wx_window_module_desktop* desktop,
                                                                            char* error, std::size_t error_size) {
    try {
        if (!platform::gtk::open_display()) return 0;
        desktop->toolkit = new platform::gtk::Toolkit();  // lives as long as the process
        desktop->clipboard = &platform::gtk::clipboard();
        // The Shift key listener needs XInput2 on X11; elsewhere the simulated key serves.
        desktop->keyboard_hook = platform::gtk::is_x11() ? &platform::gtk::shift_listener() : nullptr;
        return 1;
    } catch (const std::exception& failure) {
        std::snprintf(error, error_size, "%s", failure.what());
    } catch (...) {
        std::snprintf(error, error_size, "an unknown failure");
    }
    return -1;
}
