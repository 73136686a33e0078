#include "app/main_fun.h"

#include <chrono>
#include <stdexcept>

#include "app/common.h"
#include "core/g.h"
#include "core/log.h"
#include "core/root.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "signin/frm_wechat_login.h"
#include "store/db_dict.h"
#include "store/db_utils.h"
#include "store/history.h"

namespace app {

namespace {

std::shared_ptr<platform::Window> main_window() {
    auto window = g().frm_main;
    if (!window) throw std::runtime_error("the main window does not exist");
    return window;
}

std::string text_form(const platform::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

}  // namespace

CommonApi::CommonApi() {
    store::db_dict::refresh_snapshot();
    g().root_path = get_root_path();
    print_log();
    app::load_html();
}

platform::Json CommonApi::get_dict() {
    const auto snapshot = store::db_dict::refresh_snapshot();
    if (!snapshot) return nullptr;
    return snapshot->to_json();
}

void CommonApi::update_dict(const std::string& key, const platform::Json& value) {
    // The page tells the user whether the value was saved.
    if (const auto failure = store::db_dict::update(key, nlohmann::json(value)))
        throw std::runtime_error("the setting " + key + " was not saved: " + *failure);
}

platform::Json CommonApi::insert(const std::string& table_name, const platform::Json& row) {
    return store::db_utils::insert(table_name, row);
}

void CommonApi::update(const std::string& table_name, const platform::Json& row) {
    store::db_utils::update(table_name, row);
}

platform::Json CommonApi::select(const std::string& table_name, const platform::Json& conditions,
                                 const platform::Json& fields) {
    return store::db_utils::select(table_name, conditions, fields);
}

platform::Json CommonApi::select_one(const std::string& table_name,
                                     const platform::Json& conditions,
                                     const platform::Json& fields) {
    return store::db_utils::select_one(table_name, conditions, fields);
}

void CommonApi::remove(const std::string& table_name, const platform::Json& id) {
    store::db_utils::remove(table_name, id);
}

void CommonApi::wechat_login_sucess(const platform::Json& user_info) {
    signin::frm_wechat_login::wechat_login_sucess(user_info);
}

void CommonApi::open_wechat_login() {
    signin::frm_wechat_login::open_wechat_login(
        [this](const platform::Json& user_info) { wechat_login_sucess(user_info); });
}

void CommonApi::login_out() { signin::frm_wechat_login::login_out(); }

std::string CommonApi::test_env() { return app::test_env(); }

void CommonApi::load_html() { app::load_html(); }

std::string CommonApi::paste() {
    auto* clipboard = platform::services().own_clipboard;
    if (!clipboard) throw std::runtime_error("there is no clipboard to read");
    return clipboard->text().value_or("");
}

void CommonApi::print(const platform::Json& str1, const platform::Json& str2,
                      const platform::Json& str3, const platform::Json& str4) {
    print_from_page(text_form(str1), text_form(str2), text_form(str3), text_form(str4));
}

void CommonApi::install_edge() { app::install_edge(); }

void CommonApi::minimize() { main_window()->minimize(); }

void CommonApi::close() { main_window()->destroy(); }

void CommonApi::begin_move() { main_window()->begin_move(); }

void CommonApi::begin_resize(const std::string& edge) {
    const auto named = platform::window_edge(edge);
    if (!named) throw std::invalid_argument("begin_resize(): no edge named " + edge);
    main_window()->begin_resize(*named);
}

namespace {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string text_field(const platform::Json& line, const char* name) {
    const auto found = line.find(name);
    if (found == line.end() || !found->is_string())
        throw std::invalid_argument(std::string("history_add(): a line's '") + name + "' must be text");
    return found->get<std::string>();
}

}  // namespace

void CommonApi::history_add(const platform::Json& lines) {
    std::vector<store::history::Line> kept;
    for (const auto& line : lines) {
        if (!line.is_object() || !line.contains("at") || !line["at"].is_number())
            throw std::invalid_argument("history_add(): each line needs its time 'at' as a number");
        kept.push_back({line["at"].get<std::int64_t>(), text_field(line, "text"), text_field(line, "kind")});
    }
    store::history::add(kept, now_ms());
}

platform::Json CommonApi::history_get() {
    platform::Json lines = platform::Json::array();
    for (const auto& line : store::history::recent(now_ms()))
        lines.push_back({{"at", line.at}, {"text", line.text}, {"kind", line.kind}});
    return lines;
}

void CommonApi::history_clear() { store::history::clear(); }

platform::Json CommonApi::choose_wechat_exe() {
    const auto chosen = platform::services().toolkit->choose_file(
        {"选择 WeChat.exe", "微信程序 (WeChat.exe, Weixin.exe)", "*.exe"});
    if (!chosen) return nullptr;
    return *chosen;
}

platform::Json CommonApi::choose_folder() {
    platform::FileChoice choice;
    choice.title = "选择导出到的文件夹";
    choice.folder = true;
    const auto chosen = platform::services().toolkit->choose_file(choice);
    if (!chosen) return nullptr;
    return *chosen;
}

void set_global_js_evaluator() {
    g().evaluate_js_def = [](const std::string& script) -> platform::Json {
        auto window = g().frm_main;
        if (!window) throw std::runtime_error("the main window does not exist");
        return window->evaluate(script);
    };
}

void add_window_settings() {
    store::db_dict::add_missing(window_size_setting, "");
    store::db_dict::add_missing("stop_key", "shift");
    // Set once the stored lists have been read by the one list rule (list_rule.h).
    store::db_dict::add_missing("list_rule_noted", "0");
}

std::optional<WindowSize> parse_window_size(const std::string& text) {
    const auto cross = text.find('x');
    if (cross == std::string::npos) return std::nullopt;
    const auto whole = [](const std::string& digits) -> std::optional<int> {
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        int value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto width = whole(text.substr(0, cross));
    const auto height = whole(text.substr(cross + 1));
    // Smaller than this, the page's parts no longer fit; larger, no screen shows it.
    if (!width || !height || *width < 400 || *height < 300 || *width > 16000 || *height > 16000)
        return std::nullopt;
    return WindowSize{*width, *height};
}

WindowSize main_window_size() {
    WindowSize size{Globals::window_width, Globals::window_height};
    if (const auto snapshot = g().db_dict.load())
        if (const auto* stored = snapshot->find(window_size_setting))
            if (const auto given = parse_window_size(*stored)) size = *given;
    auto& toolkit = *platform::services().toolkit;
    if (const auto height = toolkit.work_area_height(); height && *height > 0 && *height < size.height)
        size.height = *height;
    if (const auto width = toolkit.work_area_width(); width && *width > 0 && *width < size.width)
        size.width = *width;
    return size;
}

int main_window_height() { return main_window_size().height; }

std::shared_ptr<platform::Window> create_main_window(std::shared_ptr<platform::BridgeObject> api) {
    platform::WindowSpec setup;
    if (const auto title = g().config_ini.find("title"); title != g().config_ini.end())
        setup.title = title->second;
    setup.content_kind = platform::WindowSpec::Content::File;
    setup.content = platform::utf8_text(g().root_path / "ui" / "index.html");
    const WindowSize size = main_window_size();
    setup.width = size.width;
    setup.height = size.height;
    setup.frameless = true;
    setup.easy_drag = false;
    // From its edges: the page's edge strips ask for the resize (begin_resize).
    setup.resizable = true;
    setup.bridge = std::move(api);
    setup.own_page_only = true;
    return platform::services().toolkit->create_window(setup);
}

}  // namespace app
