// The system-wide screen-reader flag: programs that read it (WeChat 4.x among them, as
// reported) show assistive tools more of themselves while it is set. It is global: every
// program that reads it changes its behaviour until it is cleared.
#pragma once

namespace platform {

class ScreenReaderFlag {
public:
    virtual ~ScreenReaderFlag() = default;
    virtual bool is_set() = 0;
    // Sets or clears the flag for the session only (not kept in the user's profile) and
    // tells the running programs of the change. Throws when the system refuses.
    virtual void set(bool on) = 0;
};

}  // namespace platform
