#include "platform/gtk/shift_listener.h"

#include <stdexcept>

#include "platform/services.h"

// X11 last: its macros (Status, None, Bool) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace platform::gtk {

namespace {

struct Connection {
    Display* display;
    explicit Connection(Display* d) : display(d) {}
    ~Connection() { XCloseDisplay(display); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// The XInput opcode of a display, once raw key presses on its root window are selected.
int select_raw_key_presses(Display* display) {
    int opcode = 0, first_event = 0, first_error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error))
        throw std::runtime_error("the X server has no XInput extension: the Shift key cannot be watched");
    // 2.1 and later deliver raw events also while another client holds a grab.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2)
        throw std::runtime_error("the X server has no XInput 2: the Shift key cannot be watched");
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    if (XISelectEvents(display, DefaultRootWindow(display), &mask, 1) != Success)
        throw std::runtime_error("the X server refused the key events: the Shift key cannot be watched");
    XSync(display, False);
    return opcode;
}

bool is_key(Display* display, int keycode, StopKey key) {
    const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    switch (key) {
        case StopKey::Shift: return symbol == XK_Shift_L || symbol == XK_Shift_R;
        case StopKey::F12: return symbol == XK_F12;
        case StopKey::Pause: return symbol == XK_Pause;
    }
    return false;
}

}  // namespace

void X11ShiftListener::wait_for_key(StopKey key) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw std::runtime_error("the Shift key cannot be watched: no X display to open");
    Connection connection(display);
    const int opcode = select_raw_key_presses(display);
    ClockBlocked waiting(platform::clock());
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != opcode || !XGetEventData(display, &cookie))
            continue;
        const bool pressed = cookie.evtype == XI_RawKeyPress &&
                             is_key(display, static_cast<XIRawEvent*>(cookie.data)->detail, key);
        XFreeEventData(display, &cookie);
        if (pressed) return;
    }
}

X11ShiftListener& shift_listener() {
    static auto* instance = new X11ShiftListener();  // lives as long as the process
    return *instance;
}

}  // namespace platform::gtk
