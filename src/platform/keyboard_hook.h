#pragma once

#include <optional>
#include <string>

namespace platform {

// The keys the user may choose to stop a task with (the setting stop_key). Shift is the
// default; it also switches Chinese input methods, so a user who types a lot may
// prefer F12 or Pause.
enum class StopKey { Shift, F12, Pause };

// The key a setting's text names ("shift", "f12", "pause"); none for any other text.
std::optional<StopKey> stop_key_named(const std::string& name);
// The key's name as its keycap shows it ("Shift", "F12", "Pause").
const char* stop_key_label(StopKey key);

// A global listener for the stop key. It only observes: the key still reaches the
// window that has the focus. Keys a program presses through the system's input
// injection (this program's own among them) are passed over where the system tells
// them apart.
class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;
    // Blocks until the key (Shift: left or right) goes down anywhere on the desktop.
    // Throws std::runtime_error when the hook cannot be set or breaks down.
    virtual void wait_for_key(StopKey key) = 0;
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
