#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

class Windows {
public:
    virtual ~Windows() = default;
    // Every top-level window, hidden and minimised ones included, in Z order, topmost first.
    virtual std::vector<TopLevelWindow> list() = 0;
    // Shows a minimised or hidden window in its normal size and place (SW_RESTORE).
    virtual void restore(WindowHandle window) = 0;
    // False when the system refuses the switch.
    virtual bool set_foreground(WindowHandle window) = 0;
};

}  // namespace platform
