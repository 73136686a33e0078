// The window toolkit on Microsoft Edge WebView2: each window is a top-level window (a
// borderless popup when frameless) that hosts one WebView2 controller. Everything that
// touches a window or its web view runs on the thread that made the toolkit (the main
// thread, with its event loop); other threads hand their work to it and wait.
#pragma once

#include <memory>
#include <string>

#include "platform/window_toolkit.h"

namespace platform::win32 {

class WebView2Toolkit final : public WindowToolkit {
public:
    // Loads WebView2Loader.dll from the program's folder; throws std::runtime_error with
    // what to do when it is missing.
    explicit WebView2Toolkit(Clock& clock);
    ~WebView2Toolkit() override;

    std::shared_ptr<Window> create_window(const WindowSpec& setup) override;
    // The primary monitor's work area (SPI_GETWORKAREA) in 96-dpi pixels, the units the
    // windows are asked for in.
    std::optional<int> work_area_height() override;
    void run() override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// A start-up failure shown to the user, who may have no console (a message box).
void show_fatal_error(const std::string& text);

// The origin of an address as the bridge compares it: "file://" for local files and
// pages made from HTML text, scheme://host[:port] otherwise.
std::string origin_of_address(const std::string& address);

// The script that every page of a window with a bridge gets before its own scripts:
// window.pywebview.api with one Promise-returning function per method, and the
// pywebviewready event.
std::string bridge_script(const std::vector<std::string>& methods);

}  // namespace platform::win32
