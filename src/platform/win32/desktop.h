// The platform services of the real Windows desktop (the WeChat side and the program's
// own): processes, top-level windows, the registry, the clipboard, input, the stop key
// hook and file existence. UI Automation lives in uia_automation.h.
#pragma once

#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/keyboard_hook.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/screen_capture.h"
#include "platform/windows.h"

namespace platform::win32 {

// A Toolhelp snapshot of the processes; programs started with CreateProcessW, never
// through a shell, their command line only the quoted executable path, in the
// executable's own folder.
class Win32Processes final : public Processes {
public:
    std::vector<ProcessEntry> list() override;
    bool terminate(Pid pid) override;
    void start_detached(const std::string& path) override;
    int start_and_wait(const std::string& path) override;
    Pid own_pid() override;
    ProcessDetails details(Pid pid) override;  // process_details.cpp
    std::optional<IntegrityLevel> own_integrity() override;
};

class Win32Windows final : public Windows {
public:
    std::vector<TopLevelWindow> list() override;
    void restore(WindowHandle window) override;
    bool set_foreground(WindowHandle window) override;  // bring_to_front
    std::optional<WindowDetails> details(WindowHandle window) override;
};

// Makes a window the foreground window in the ways Windows allows a background process
// to: with this thread's input attached to the foreground thread's, and else after a
// key press of our own. False when Windows still refuses.
bool bring_to_front(WindowHandle window);

// HKEY_LOCAL_MACHINE is read in the native view first and then in the 32-bit view,
// where 32-bit programs such as WeChat write.
class Win32Registry final : public Registry {
public:
    RegistryRead read_string(Hive hive, const std::string& key, const std::string& value) override;
};

// CF_UNICODETEXT. Opening is retried for a while when another program holds the clipboard.
class Win32Clipboard final : public Clipboard {
public:
    void set_text(const std::string& text) override;
    std::optional<std::string> text() override;
};

// SendInput. Coordinates are physical screen pixels (the program is per-monitor DPI aware).
class Win32Input final : public Input {
public:
    void move_pointer(long x, long y) override;
    void left_click() override;
    void press(Key key) override;
    void wheel(int notches) override;
};

// A low-level keyboard hook on a thread of its own with its own message loop.
class Win32KeyboardHook final : public KeyboardHook {
public:
    void wait_for_key(StopKey key) override;
};

// Whether a key-down the low-level hook reports is the stop key pressed by the user: a
// key that a program injected (SendInput, this program's own Down, Ctrl+V, ...) never is.
bool is_stop_press(unsigned long virtual_key, unsigned long flags, StopKey key);

// The integrity of a process whose token cannot be read, as UIPI tells it: ours when a
// message of ours reaches one of its top-level windows, one level above ours when UIPI
// refuses it, nothing when no window answers either way (process_details.cpp).
std::optional<IntegrityLevel> integrity_by_probe(Pid pid, IntegrityLevel ours);

class Win32Files final : public Files {
public:
    bool exists(const std::string& path) override;
    std::string join(const std::string& folder, const std::string& name) override;
    bool changeable_by_less_privileged(const std::string& path) override;
};

// GDI: BitBlt from the screen's device context (screen_capture.cpp).
class Win32ScreenCapture final : public ScreenCapture {
public:
    std::optional<ScreenImage> capture(const Rect& area) override;
};

// The process-wide instances.
Win32Processes& processes();
Win32Windows& windows();
Win32Registry& registry();
Win32Clipboard& clipboard();
Win32Input& input();
Win32KeyboardHook& keyboard_hook();
Win32Files& files();
Win32ScreenCapture& screen_capture();

}  // namespace platform::win32
