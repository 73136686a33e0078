// The splash window that covers the main window while its page loads.
#pragma once

#include <memory>
#include <string>

#include "platform/window_toolkit.h"

namespace app::frm_loading {

// The splash page; its bar fills the track in frm_loading_time - 1 seconds.
std::string html_str();
// Creates the splash window.
std::shared_ptr<platform::Window> window();
// Creates the splash window and starts the timer that closes it frm_loading_time
// seconds later; returns at once with the window.
std::shared_ptr<platform::Window> start_loading_window();
// The splash timer's body: waits frm_loading_time seconds, then closes the window.
void destroy(const std::shared_ptr<platform::Window>& splash);

}  // namespace app::frm_loading
