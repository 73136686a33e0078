// Simulated user input: the pointer, the keys the tasks press, the wheel.
#pragma once

#include <optional>
#include <utility>

namespace platform {

// Enter and Ctrl+Enter: one of them sends a chat message, the other starts a new line
// (which one is the user's choice in WeChat).
// Home, End and PageDown move a focused list (virtualised lists scroll by them).
enum class Key { Down, Escape, CtrlA, CtrlV, Delete, Enter, CtrlEnter, Home, End, PageDown };

class Input {
public:
    virtual ~Input() = default;
    virtual void move_pointer(long x, long y) = 0;
    virtual void left_click() = 0;  // where the pointer is
    virtual void press(Key key) = 0;  // to whatever has the keyboard focus
    // Wheel notches under the pointer: positive scrolls up, negative down.
    virtual void wheel(int notches) = 0;
    // Where the pointer is now, in screen pixels; nothing where it cannot be read.
    virtual std::optional<std::pair<long, long>> pointer_position() { return std::nullopt; }
};

}  // namespace platform
