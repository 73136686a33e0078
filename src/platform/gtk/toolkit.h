// The program's own windows on a Linux desktop: GTK 3 windows that each hold one
// WebKitWebView. Every GTK call runs on the GTK thread (the thread that opened the
// display and later runs the event loop); the Window operations may be called from
// any thread and hand their work over to it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window_toolkit.h"

namespace platform::gtk {

// Opens the desktop on the calling thread, which becomes the GTK thread: true when a
// display is named (DISPLAY or WAYLAND_DISPLAY) and GTK can open it.
bool open_display();
// Whether the display GTK opened is an X11 display.
bool is_x11();

// The origin of a page address: "file://" for a local file, else scheme://host with
// the port when it is not the scheme's default; empty for an address without a host.
std::string origin_of_uri(const std::string& uri);

// The script injected at the start of every page of a window with a bridge: the
// object window.pywebview.api with one Promise-returning function per method, and the
// pywebviewready event once the document is ready.
std::string bridge_script(const std::vector<std::string>& method_names);
// The bridge's relay, in a script world of its own in the top frame: the one script
// that reaches the host's message channel.
std::string relay_script();

// Whether an address is the window's own page: its first address, query and fragment
// aside (percent escapes read, the scheme in any letter case).
bool is_own_page(const std::string& uri, const std::string& first_uri);
// Whether a window that keeps its own page may go to this address: that page, or an
// empty frame document of the page's own making.
bool stays_on_page(const std::string& uri, const std::string& first_uri);

class WebWindow;

class Toolkit final : public WindowToolkit {
public:
    // Needs open_display() first; windows are created on the GTK thread (a call from
    // another thread waits until the GTK thread has made the window).
    std::shared_ptr<Window> create_window(const WindowSpec& setup) override;
    // The primary monitor's work area (the first monitor's when none is primary).
    std::optional<int> work_area_height() override;
    std::optional<int> work_area_width() override;
    std::optional<std::string> choose_file(const FileChoice& choice) override;
    // Runs gtk_main until the main window (the first created) has closed. Closing the
    // main window closes every other window at once, so the loop never waits for the
    // splash timer or an open sign-in window.
    void run() override;

    void window_closed(WebWindow& window);  // used by the windows, on the GTK thread

private:
    std::shared_ptr<Window> create_on_gtk_thread(const WindowSpec& setup);

    std::mutex mutex_;
    // Every window ever made: the toolkit keeps them alive for the process's life,
    // since GTK signal handlers and late replies still point at them.
    std::vector<std::shared_ptr<WebWindow>> windows_;
    bool main_closed_ = false;
    bool running_ = false;
};

}  // namespace platform::gtk
