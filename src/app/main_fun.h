// The host API's general methods, the script evaluator and the main window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/bridge.h"
#include "platform/window_toolkit.h"

namespace app {

// The general methods of the host API. Construction prepares the run: the settings
// snapshot into db_dict, root_path, the log start and the page assembly, in that order.
// Methods throw ordinary failures, which reach the page as failed calls.
class CommonApi {
public:
    CommonApi();
    virtual ~CommonApi() = default;

    platform::Json get_dict();
    void update_dict(const std::string& key, const platform::Json& value);
    platform::Json insert(const std::string& table_name, const platform::Json& row);
    void update(const std::string& table_name, const platform::Json& row);
    platform::Json select(const std::string& table_name, const platform::Json& conditions = nullptr,
                          const platform::Json& fields = "*");
    platform::Json select_one(const std::string& table_name,
                              const platform::Json& conditions = nullptr,
                              const platform::Json& fields = "*");
    void remove(const std::string& table_name, const platform::Json& id);
    void wechat_login_sucess(const platform::Json& user_info);
    void open_wechat_login();
    void login_out();
    std::string test_env();
    void load_html();
    // The clipboard's text; empty text when it holds none.
    std::string paste();
    // Values that are not text are written in their JSON form.
    void print(const platform::Json& str1 = "", const platform::Json& str2 = "",
               const platform::Json& str3 = "", const platform::Json& str4 = "");
    void install_edge();
    void minimize();
    void close();
    // Starts the window manager's move of the main window while the pointer's button is
    // down (the page's title bar calls it on a press): the frameless window has no
    // caption of its own.
    void begin_move();
    // The same for a resize from the edge the page names: "n", "s", "e", "w", "ne",
    // "nw", "se" or "sw".
    void begin_resize(const std::string& edge);
    // The history the page shows, kept in app.db for a week: lines added in their order
    // (each {at: milliseconds since 1970, text, kind}), the kept ones read back oldest
    // first, all of them cleared.
    void history_add(const platform::Json& lines);
    platform::Json history_get();
    void history_clear();
    // The system's file chooser for WeChat.exe (or Weixin.exe): the chosen path, or null
    // when the user cancelled. The page stores it like a typed path.
    platform::Json choose_wechat_exe();
    // The same for the folder the records are exported to.
    platform::Json choose_folder();
};

// Installs in evaluate_js_def the function that runs a script in frm_main's page (looked
// up at every call; it fails while there is no main window or after it has closed).
void set_global_js_evaluator();

// The origin of the program's own page, as its calls carry it (the command line's calls
// too); the main window answers only its own page (WindowSpec::own_page_only).
inline constexpr const char* own_page_origin = "file://";

// The setting that keeps the size the user gave the main window ("WIDTHxHEIGHT" of its
// page, in CSS pixels; empty: none given yet). The page writes it after a resize.
inline constexpr const char* window_size_setting = "main_window_size";
// Adds the settings of the window, the stop key and the list rule's notice that
// databases made by earlier versions lack.
void add_window_settings();

struct WindowSize {
    int width = 0;
    int height = 0;
};
// The size the main window opens at: the size the user gave it last (main_window_size),
// else 720 × 840, either no larger than the screen's work area (a 1366 × 768 screen
// among them), where the page then fits its parts inside. The splash window covers the
// main window, so it takes it too.
WindowSize main_window_size();
// The size a stored text names, or none for a text that is not "WIDTHxHEIGHT" of two
// whole numbers within reason.
std::optional<WindowSize> parse_window_size(const std::string& text);
int main_window_height();

// Creates the main window on ui/index.html with the host API object attached.
std::shared_ptr<platform::Window> create_main_window(std::shared_ptr<platform::BridgeObject> api);

}  // namespace app
