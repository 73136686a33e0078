// Web-view windows: the program's own page, the splash page, the sign-in page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/bridge.h"

namespace platform {

// An edge or corner of a window, by the compass.
enum class WindowEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };
// The edge a page names ("n", "se", ...); none for any other text.
std::optional<WindowEdge> window_edge(const std::string& name);

struct WindowSpec {
    enum class Content { File, Html, Url };
    std::optional<std::string> title;  // none: the toolkit's default
    Content content_kind = Content::File;
    std::string content;  // a file path, an HTML text or an address
    int width = 800;
    int height = 600;
    bool frameless = false;
    bool easy_drag = false;  // drag the window by clicking anywhere on its body
    bool resizable = true;
    std::shared_ptr<BridgeObject> bridge;  // none: the page gets no bridge
    // When set, the window keeps its own page: every navigation to another address (its
    // own address with another query or fragment aside), another local file included, is
    // refused, in the top frame and in frames alike; nothing dropped on it is opened; and
    // only its own page may call the bridge, checked on every message: other callers get
    // a failed call and the object never sees them.
    bool own_page_only = false;
    // A page of the program's own shown in place of the web engine's error page when an
    // address cannot be reached (no network); none: the engine's own error page.
    std::optional<std::string> offline_html;
    // A script of the program's own run in the top frame of every page the window shows
    // (each navigation, the offline page included) as the page's document begins; none:
    // no script. It waits for the body itself where it needs one.
    std::optional<std::string> page_script;
};

class Window {
public:
    virtual ~Window() = default;
    // Runs a script in the window's page and waits for its value (JSON). Throws
    // std::runtime_error when the window has closed, its page is not loaded, or the
    // script fails; std::logic_error at once on the event loop's thread, where the value
    // could never come.
    virtual Json evaluate(const std::string& script) = 0;
    virtual void minimize() = 0;
    virtual void destroy() = 0;
    // Starts the window manager's move of the window, following the pointer while the
    // button that pressed the page stays down (the page's title bar asks for it on a
    // press); nothing once the button is up. Returns once the move has begun.
    virtual void begin_move() = 0;
    // The same for the window manager's resize from one of the frameless window's edges
    // or corners (the page's edge strips ask for it on a press); nothing once the
    // button is up, or for a window that may not be resized.
    virtual void begin_resize(WindowEdge edge) = 0;
    virtual bool is_closed() const = 0;
    // Waits until the window's first page has loaded: true, or false when the window
    // closed before that. std::logic_error at once on the event loop's thread.
    virtual bool wait_until_loaded() = 0;
};

// What the system's file chooser is asked for: one existing file to open, or a folder.
struct FileChoice {
    std::string title;         // the dialog's title
    std::string filter_label;  // the filter's name, as the dialog lists it
    std::string pattern;       // the names it shows, "*.exe"
    bool folder = false;       // an existing folder instead of a file (no filter then)
};

class WindowToolkit {
public:
    virtual ~WindowToolkit() = default;
    // Shows the system's file chooser over the main window and waits for the user: the
    // chosen file's full path, or none when the user cancelled. Not on the event loop's
    // thread (std::logic_error): the dialog needs that loop running.
    virtual std::optional<std::string> choose_file(const FileChoice& choice) = 0;
    virtual std::shared_ptr<Window> create_window(const WindowSpec& setup) = 0;
    // The height, in the units of WindowSpec, of the screen's work area (the screen less
    // the task bar and panels) where windows open; none when there is no screen.
    virtual std::optional<int> work_area_height() { return std::nullopt; }
    // Its width, likewise.
    virtual std::optional<int> work_area_width() { return std::nullopt; }
    // The event loop, on the main thread. Returns once the first window created (the
    // main window) has closed and the other windows are gone too.
    virtual void run() = 0;
};

}  // namespace platform
