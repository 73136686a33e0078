// The window toolkit on Microsoft Edge WebView2: each window is a top-level window (a
// borderless popup when frameless) that hosts one WebView2 controller. Everything that
// touches a window or its web view runs on the thread that made the toolkit (the main
// thread, with its event loop), which must be a single-threaded COM apartment; other
// threads hand their work to it and wait. A window of our own content (a file or an
// HTML text) never navigates away from it; only the top-level document of a window's
// page reaches its bridge.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "platform/window_toolkit.h"

namespace platform::win32 {

class WebView2Toolkit final : public WindowToolkit {
public:
    // Finds the WebView2 runtime (webview2_loader.h): throws RuntimeUnavailable when
    // there is none to use, std::runtime_error when the calling thread is not a
    // single-threaded apartment (WebView2 cannot run there).
    explicit WebView2Toolkit(Clock& clock);
    ~WebView2Toolkit() override;

    std::shared_ptr<Window> create_window(const WindowSpec& setup) override;
    // The primary monitor's work area (SPI_GETWORKAREA) in 96-dpi pixels, the units the
    // windows are asked for in.
    std::optional<int> work_area_height() override;
    std::optional<int> work_area_width() override;
    std::optional<std::string> choose_file(const FileChoice& choice) override;
    // Throws std::runtime_error, once every window is gone, when the WebView2 runtime
    // could not start (its environment or a controller failed): the program ends with
    // that message instead of a blank window.
    void run() override;
    // What the search for the runtime passed over and why (a loader beside main.exe not
    // taken when run as administrator, the overrides in force, a second registry read),
    // for the program's log.
    const std::vector<std::string>& search_notes() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// A start-up failure shown to the user: in a message box only when standard error leads
// nowhere (started from Explorer, no console); the caller prints it to standard error.
void show_fatal_error(const std::string& text);
// The same for the failure of the toolkit's start: a missing or unusable runtime gets a
// box in Chinese that offers the runtime's installer or Microsoft's download page.
void show_start_failure(const std::exception& failure);

// The origin of an address as the bridge compares it: "file://" for local files,
// scheme://host[:port] for addresses with a host, and empty for anything else
// (about:blank, data:, an empty address), which is no one's origin.
std::string origin_of_address(const std::string& address);

// An address without its query and fragment, its escapes read and in lower case: the
// document it names, however the runtime spells it ("(" or "%28", "%e4" or "%E4").
std::wstring document_of(std::wstring address);

// A call as the bridge script posts it.
struct WebCall {
    std::int64_t id = 0;
    std::string method;
    Json args;
};
// The call in a web message (its JSON); nothing, and why in `why`, for a message of any
// other making: too long, not JSON, not an object of kind "call" with a whole-number
// id, a method name and a list of arguments. Never throws.
std::optional<WebCall> parse_web_call(const std::string& json, std::string& why);

}  // namespace platform::win32
