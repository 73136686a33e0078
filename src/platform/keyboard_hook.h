#pragma once

#include <optional>
#include <string>

namespace platform {

// A global listener for the stop key. It only observes: the key still reaches the
// window that has the focus.
class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;
    // Blocks until Shift (left or right) goes down anywhere on the desktop. Throws
    // std::runtime_error when the hook cannot be set or breaks down.
    virtual void wait_for_shift() = 0;
    // Calibration: blocks until the user, having pointed at the control (its table key
    // says which), presses F9 (true) or Esc (false), or the time is up (false); nothing
    // where this desktop cannot hear those keys yet.
    virtual std::optional<bool> wait_for_pointing(const std::string& control_key, double seconds) {
        (void)control_key;
        (void)seconds;
        return std::nullopt;
    }
};

}  // namespace platform
