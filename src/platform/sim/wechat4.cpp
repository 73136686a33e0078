// WeChat 4.x (Weixin.exe) on the simulated desktop: its processes and windows as public
// reports describe them (see wechat/controls.h for the names and how sure they are), for
// discovery, the accessibility check and the tasks' messages about 4.x. The search, the
// chats and the contacts manager that the broadcast drives are wechat4_chat.cpp's.

#include "platform/sim/wechat.h"
#include "platform/sim/wechat4_names.h"
#include "platform/text.h"

namespace platform::sim {

namespace {

// Names of WeChat's windows and elements, as reported for 4.x.
constexpr const char* window_class = "Qt51514QWindowIcon";
constexpr const char* main_element_class = "mmui::MainWindow";
constexpr const char* sign_in_element_class = "mmui::LoginWindow";
constexpr const char* session_cell_class = "mmui::ChatSessionCell";
constexpr const char* input_field_class = "mmui::ChatInputField";
constexpr const char* tab_bar_id = "main_tabbar";

constexpr const char* default_3x_version = "3.9.12.55";
constexpr const char* default_4x_version = "4.1.0.21";
constexpr const char* install_folder_3x = "C:\\Program Files\\Tencent\\WeChat\\";
constexpr const char* install_folder_4x = "C:\\Program Files\\Tencent\\Weixin\\";

// Laid out like the 3.x model's main window, so that the two never overlap the own window.
constexpr Rect window_rect{200, 80, 1200, 880};
constexpr Rect tab_bar_rect{200, 80, 254, 880};
constexpr Rect search_rect{264, 90, 480, 120};
constexpr Rect session_list_rect{254, 130, 500, 880};
constexpr Rect input_rect{510, 700, 1190, 870};
constexpr long session_height = 64;

// The tab bar's buttons; their names are this model's own, the reports name none.
// The avatar first, named by the signed-in nickname, when the scenario gives one.
NodePtr tab_bar(const Weixin4Names& names, const std::string& account) {
    auto bar = make_node(ControlType::ToolBar, "导航", tab_bar_rect);
    bar->info.automation_id = tab_bar_id;
    if (!account.empty())
        bar->append(make_node(ControlType::Button, account,
                              {tab_bar_rect.left + 10, tab_bar_rect.top + 20, tab_bar_rect.right - 10, tab_bar_rect.top + 54}));
    const char* const tab_names[] = {names.chats_tab, names.contacts_tab, names.favorites_tab, names.moments_tab};
    for (size_t i = 0; i < std::size(tab_names); ++i) {
        const long top = tab_bar_rect.top + 70 + static_cast<long>(i) * 50;
        bar->append(make_node(ControlType::Button, tab_names[i],
                              {tab_bar_rect.left + 10, top, tab_bar_rect.right - 10, top + 34}));
    }
    return bar;
}

// One session per contact of the scenario (a few of the model's own without any), the
// first one open in the chat.
std::vector<std::string> session_names(const InstanceSpec& setup) {
    std::vector<std::string> names;
    for (const auto& contact : setup.contacts) names.push_back(contact.name);
    if (names.empty()) names = {"文件传输助手", "微信团队"};
    return names;
}

NodePtr session_list(const std::vector<std::string>& names) {
    auto list = make_node(ControlType::List, "会话", session_list_rect);
    long top = session_list_rect.top;
    for (const auto& name : names) {
        if (top + session_height > session_list_rect.bottom) break;
        list->append(make_node(ControlType::ListItem, name,
                               {session_list_rect.left, top, session_list_rect.right, top + session_height},
                               session_cell_class));
        top += session_height;
    }
    return list;
}

// The main window's element. Blocked: the element has one child and nothing below it,
// as reported for a 4.x that does not expose its tree.
NodePtr main_window_element(const InstanceSpec& setup) {
    if (setup.tree != "exposed") {
        auto root = make_node(ControlType::Window, "微信", window_rect, window_class);
        root->append(make_node(ControlType::Pane, "", window_rect));
        return root;
    }
    auto root = make_node(ControlType::Window, "微信", window_rect, main_element_class);
    const auto& shown = weixin4_names(setup.language);
    root->append(tab_bar(shown, setup.account));
    root->append(make_node(ControlType::Edit, shown.search_box, search_rect));
    const auto names = session_names(setup);
    root->append(session_list(names));
    // The input field is named after the open chat.
    root->append(make_node(ControlType::Edit, names.front(), input_rect, input_field_class));
    return root;
}

NodePtr sign_in_element(const InstanceSpec& setup) {
    auto root = make_node(ControlType::Window, "微信", window_rect, window_class);
    if (setup.tree != "exposed") {
        root->append(make_node(ControlType::Pane, "", window_rect));
        return root;
    }
    root->info.class_name = sign_in_element_class;
    root->append(make_node(ControlType::Image, "二维码", {560, 320, 840, 520}));
    root->append(make_node(ControlType::Text, "使用手机微信扫码登录", {560, 540, 840, 570}));
    return root;
}

}  // namespace

bool is_weixin4_image(const std::string& image_name) { return ascii_lower(image_name) == "weixin.exe"; }

InstanceImage instance_image(const InstanceSpec& setup) {
    const bool weixin4 = is_weixin4_image(setup.image_name);
    InstanceImage image;
    image.path = (weixin4 ? install_folder_4x : install_folder_3x) + setup.image_name;
    image.file_version = !setup.version.empty() ? setup.version
                         : weixin4             ? default_4x_version
                                               : default_3x_version;
    return image;
}

void add_weixin4_windows(Desktop& desktop, WeChatInstance& instance) {
    const auto& setup = instance.setup;
    // What runs is there on disk. (Not so for the 3.x model, whose scenarios say where
    // WeChat.exe lies.)
    if (auto* process = desktop.process(instance.pid)) desktop.add_file(process->image_path);
    // The hidden companion window comes first, so the main window lies above it.
    const WindowHandle hidden = desktop.add_window(
        instance.pid, make_node(ControlType::Window, "Weixin", {}, window_class), false);
    desktop.window(hidden)->window_class = window_class;

    auto root = setup.signed_in ? main_window_element(setup) : sign_in_element(setup);
    const bool shown = setup.main_window != "hidden";
    const WindowHandle handle = desktop.add_window(instance.pid, root, shown);
    auto* window = desktop.window(handle);
    window->window_class = window_class;
    window->minimized = setup.main_window == "minimized";
    window->refuse_foreground = setup.refuse_foreground;
    window->minimize_when_read = setup.signed_in && setup.minimize_on_automation;
    if (setup.signed_in) {
        instance.main_window = handle;
        instance.main_root = root;
        if (setup.tree == "exposed" && !setup.account.empty()) {
            const Pid pid = instance.pid;
            root->children.at(0)->children.at(0)->on_click = [&desktop, pid] {
                if (auto* clicked = wechat_instance(desktop, pid)) show_account_card(desktop, *clicked, true);
            };
        }
        if (setup.tree == "exposed") add_weixin4_chat(desktop, instance);
        add_weixin4_moments(desktop, instance);
    } else {
        instance.login_window = handle;
    }
}

}  // namespace platform::sim
