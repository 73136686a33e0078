#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/processes.h"

namespace platform {

using WindowHandle = std::uint64_t;

struct TopLevelWindow {
    WindowHandle handle = 0;
    Pid owner_pid = 0;
    std::string class_name;
    std::string title;
    bool visible = false;
};

// What the self-check reports of a window.
struct WindowDetails {
    Rect rect;  // screen pixels
    bool minimized = false;
    unsigned dpi = 0;  // of the monitor it is on; 0 unknown
};

class Windows {
public:
    virtual ~Windows() = default;
    // Every top-level window, hidden and minimised ones included, in Z order, topmost first.
    virtual std::vector<TopLevelWindow> list() = 0;
    // Shows a minimised or hidden window in its normal size and place (SW_RESTORE).
    virtual void restore(WindowHandle window) = 0;
    // False when the system refuses the switch.
    virtual bool set_foreground(WindowHandle window) = 0;
    // Nothing for a window that has gone.
    virtual std::optional<WindowDetails> details(WindowHandle window) {
        (void)window;
        return std::nullopt;
    }
};

}  // namespace platform
