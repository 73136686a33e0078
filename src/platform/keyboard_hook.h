#pragma once

namespace platform {

// A global listener for the stop key. It only observes: the key still reaches the
// window that has the focus.
class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;
    // Blocks until Shift (left or right) goes down anywhere on the desktop. Throws
    // std::runtime_error when the hook cannot be set or breaks down.
    virtual void wait_for_shift() = 0;
};

}  // namespace platform
