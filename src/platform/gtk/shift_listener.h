// The stop key on an X11 desktop (Shift, F12 or Pause): XInput2 raw key events on the root window, which
// only observe, so the key still reaches the window that has the focus.
#pragma once

#include "platform/keyboard_hook.h"

namespace platform::gtk {

class X11ShiftListener final : public KeyboardHook {
public:
    // Opens a display connection of its own (the display DISPLAY names) for each
    // wait. Throws std::runtime_error when the display cannot be opened or has no
    // XInput 2. X11 tells no key a program sends (XTest) from the user's; the program
    // sends none on Linux (WeChat is simulated there).
    void wait_for_key(StopKey key) override;
};

// The process-wide instance.
X11ShiftListener& shift_listener();

}  // namespace platform::gtk
