// WeChat's processes and their main and sign-in windows on the simulated desktop, the
// program's own window, and setting a desktop up from a scenario.
#include "platform/sim/wechat.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/text.h"

namespace platform::sim {

namespace {

constexpr const char* main_window_class = "WeChatMainWndForPC";
constexpr const char* login_window_class = "WeChatLoginWndForPC";
constexpr const char* own_window_class = "WxAssistMainWindow";
constexpr const char* own_window_title = "微信助手";

// Where windows open. The first WeChat main window lies left of the own window; later
// instances' main windows cascade down and to the right from it unless the scenario
// places them.
constexpr Rect main_window_rect{200, 80, 1200, 880};
constexpr long cascade_step = 30;  // about a caption's height, as Windows cascades
constexpr Rect login_window_rect{560, 240, 840, 640};
constexpr Rect own_window_rect{1200, 120, 1920, 960};
constexpr Rect dialog_rect{1240, 970, 1640, 1070};

constexpr long navigation_width = 54;
constexpr long button_size = 34;
constexpr long first_button_top = 70;  // below the avatar
constexpr long button_step = 50;

const char* const navigation_buttons[] = {"聊天", "通讯录", "收藏", "朋友圈"};

Rect navigation_rect(Rect window) {
    return {window.left, window.top, window.left + navigation_width, window.bottom};
}

Rect content_rect(Rect window) {
    return {window.left + navigation_width, window.top, window.right, window.bottom};
}

Rect avatar_rect(Rect window) {
    const long left = window.left + (navigation_width - button_size) / 2;
    return {left, window.top + 20, left + button_size, window.top + 20 + button_size};
}

Rect button_rect(Rect window, size_t index) {
    const long left = window.left + (navigation_width - button_size) / 2;
    const long top = window.top + first_button_top + static_cast<long>(index) * button_step;
    return {left, top, left + button_size, top + button_size};
}

// Puts the navigation bar and the content area where the window's rectangle says.
void lay_out_main_window(WeChatInstance& instance, Rect window) {
    auto& root = instance.main_root;
    root->info.rect = window;
    auto navigation = root->children.at(0);
    navigation->info.rect = navigation_rect(window);
    for (const auto& button : navigation->children) {
        const auto* place = std::find(std::begin(navigation_buttons), std::end(navigation_buttons), button->info.name);
        button->info.rect = place == std::end(navigation_buttons)
                                ? avatar_rect(window)
                                : button_rect(window, static_cast<size_t>(place - std::begin(navigation_buttons)));
    }
    instance.content->info.rect = content_rect(window);
}

// The views this model draws itself; the contacts view and Moments have models of their own.
void show_simple_view(WeChatInstance& instance, const std::string& list_name) {
    instance.content->set_children(
        {make_node(ControlType::List, list_name, instance.content->info.rect)});
}

void on_navigation_click(Desktop& desktop, const std::weak_ptr<WeChatInstance>& weak,
                         const std::string& button) {
    auto instance = weak.lock();
    if (!instance || !instance->main_root || !instance->main_root->alive) return;
    close_account_card(*instance);
    if (button == "通讯录") {
        show_contacts_view(desktop, *instance);
    } else if (button == "朋友圈") {
        open_moments_window(desktop, *instance);
    } else if (button == "聊天") {
        show_simple_view(*instance, "会话");
    } else {
        show_simple_view(*instance, "收藏");
    }
}

Rect cascaded(size_t index) {
    const long offset = static_cast<long>(index) * cascade_step;
    return {main_window_rect.left + offset, main_window_rect.top + offset, main_window_rect.right + offset,
            main_window_rect.bottom + offset};
}

void add_main_window(Desktop& desktop, const std::shared_ptr<WeChatInstance>& instance, size_t index) {
    const Rect rect = instance->setup.rect.value_or(cascaded(index));
    auto root = make_node(ControlType::Window, "微信", rect, main_window_class);
    auto navigation = root->append(make_node(ControlType::Pane, "导航", navigation_rect(rect)));
    const std::weak_ptr<WeChatInstance> weak = instance;
    const auto& missing = instance->setup.missing_buttons;
    // The avatar, first in the bar; its Name is the signed-in nickname.
    if (!instance->setup.account.empty()) {
        auto avatar = navigation->append(make_node(ControlType::Button, instance->setup.account, avatar_rect(rect)));
        avatar->on_click = [&desktop, weak] {
            if (auto locked = weak.lock()) show_account_card(desktop, *locked, false);
        };
    }
    for (size_t i = 0; i < std::size(navigation_buttons); ++i) {
        const std::string name = navigation_buttons[i];
        if (std::find(missing.begin(), missing.end(), name) != missing.end()) continue;
        const auto renamed = instance->setup.rename_buttons.find(name);
        const std::string shown = renamed == instance->setup.rename_buttons.end() ? name : renamed->second;
        auto button = navigation->append(make_node(ControlType::Button, shown, button_rect(rect, i)));
        button->on_click = [&desktop, weak, name] { on_navigation_click(desktop, weak, name); };
    }
    instance->main_root = root;
    instance->content = root->append(make_node(ControlType::Pane, "", content_rect(rect)));
    show_simple_view(*instance, "会话");

    const bool hidden = instance->setup.main_window == "hidden";
    instance->main_window = desktop.add_window(instance->pid, root, !hidden);
    auto* window = desktop.window(instance->main_window);
    window->minimized = instance->setup.main_window == "minimized";
    window->refuse_foreground = instance->setup.refuse_foreground;
    window->on_resize = [weak](Rect rect) {
        if (auto locked = weak.lock()) lay_out_main_window(*locked, rect);
    };
}

void add_login_window(Desktop& desktop, WeChatInstance& instance) {
    auto root = make_node(ControlType::Window, "微信", login_window_rect, login_window_class);
    const Rect r = login_window_rect;
    root->append(make_node(ControlType::Image, "二维码", {r.left + 40, r.top + 80, r.right - 40, r.top + 280}));
    root->append(make_node(ControlType::Text, "使用手机微信扫码登录", {r.left + 40, r.top + 300, r.right - 40, r.top + 330}));
    instance.login_window = desktop.add_window(instance.pid, root, true);
}

// Adds a WeChat process with its windows and its (empty) entry in the report; index
// counts the signed-in instances before it, for the cascade.
Pid add_wechat_process(Desktop& desktop, const InstanceSpec& setup, size_t index = 0) {
    const Pid pid = desktop.add_process(setup.image_name, setup.refuses_to_end);
    desktop.process(pid)->integrity = setup.elevated ? integrity_high : integrity_medium;
    desktop.process(pid)->scale = setup.scale;
    auto instance = std::make_shared<WeChatInstance>();
    instance->pid = pid;
    instance->setup = setup;
    desktop.process(pid)->model = std::static_pointer_cast<void>(instance);
    const auto image = instance_image(setup);
    desktop.process(pid)->image_path = image.path;
    desktop.process(pid)->file_version = image.file_version;
    if (setup.faults.is_object() && setup.faults.contains("unresponsive")) {
        const auto& hang = setup.faults.at("unresponsive");
        const Seconds from = hang.value("at", 0.0);
        desktop.set_unresponsive(pid, from, from + hang.value("seconds", 0.0));
    }
    if (is_weixin4_image(setup.image_name))
        add_weixin4_windows(desktop, *instance);
    else if (setup.signed_in)
        add_main_window(desktop, instance, index);
    else
        add_login_window(desktop, *instance);
    desktop.instance_report(pid);
    return pid;
}

// A Text exactly `depth` levels below the desktop root: the window is level 1, Panes fill
// the levels between.
void add_desktop_text(Desktop& desktop, Pid owner, const DesktopText& text) {
    const Rect text_rect{dialog_rect.left + 150, dialog_rect.top + 60, dialog_rect.left + 250,
                         dialog_rect.top + 90};
    if (text.depth == 1) {
        desktop.add_window(owner, make_node(ControlType::Text, text.name, text_rect));
        return;
    }
    auto root = make_node(ControlType::Window, "提示", dialog_rect, "#32770");
    NodePtr parent = root;
    for (int level = 2; level < text.depth; ++level)
        parent = parent->append(make_node(ControlType::Pane, "", dialog_rect));
    parent->append(make_node(ControlType::Text, text.name, text_rect));
    desktop.add_window(owner, root);
}

void add_own_window(Desktop& desktop, Pid own_pid) {
    auto root = make_node(ControlType::Window, own_window_title, own_window_rect, own_window_class);
    root->append(make_node(ControlType::Document, own_window_title, own_window_rect));
    desktop.add_window(own_pid, root);
    desktop.set_focus(root);
}

// What a 4.x executable on the disk is: the version and the single-instance lock of the
// scenario's instance that ran from it.
struct InstalledCopy {
    std::string version;
    bool single_instance = false;
    // A copy of a "blocked_until_screen_reader" instance: the account the user signs in
    // to once it has started.
    std::optional<InstanceSpec> account = std::nullopt;
};

// How long the simulated user takes to scan the QR code of a copy started again.
constexpr Seconds user_sign_in_seconds = 20;

bool narrator_runs(Desktop& desktop) {
    for (const auto& process : desktop.processes().list())
        if (ascii_lower(process.image_name) == "narrator.exe") return true;
    return false;
}

// The user signs in: the instance shows its main window, its tree exposed if a screen
// reader ran from before the sign-in until now, as users report of 4.x.
void sign_in(Desktop& desktop, Pid pid, InstanceSpec account) {
    auto* instance = wechat_instance(desktop, pid);
    if (!instance || instance->main_window) return;
    account.signed_in = true;
    account.tree = narrator_runs(desktop) ? "exposed" : "blocked_until_screen_reader";
    for (auto* window : desktop.windows_of(pid)) desktop.remove_window(window->handle);
    instance->setup = std::move(account);
    instance->login_window = 0;
    add_weixin4_windows(desktop, *instance);
}
using Installed = std::map<std::string, InstalledCopy>;

bool runs_once_only(const InstanceSpec& setup, const std::string& version) {
    if (setup.single_instance) return *setup.single_instance;
    // Reported: 4.x has no single-instance lock from 4.1.12 on.
    std::vector<long> parts;
    std::stringstream in(version);
    for (std::string part; std::getline(in, part, '.');) parts.push_back(std::atol(part.c_str()));
    parts.resize(4, 0);
    return std::vector<long>(parts.begin(), parts.begin() + 3) < std::vector<long>{4, 1, 12};
}

// Starting WeChat.exe brings up a new process that waits for its user to sign in; a 4.x
// that runs once only and runs already ends at once instead.
void start_executable(Desktop& desktop, const Installed& installed, const std::string& path) {
    const std::string image(file_name_of(path));
    if (ascii_lower(image) == "wechat.exe" || is_weixin4_image(image)) {
        InstanceSpec setup;
        setup.signed_in = false;
        setup.image_name = image;
        setup.tree = desktop.screen_reader ? "exposed" : "blocked";
        std::optional<InstanceSpec> account;
        if (const auto copy = installed.find(path); copy != installed.end()) {
            setup.version = copy->second.version;
            account = copy->second.account;
            if (account) setup.tree = "blocked_until_screen_reader";
            if (copy->second.single_instance)
                for (const auto& process : desktop.processes().list())
                    if (auto* other = desktop.process(process.pid); other && other->image_path == path) return;
        }
        const Pid pid = add_wechat_process(desktop, setup);
        desktop.process(pid)->image_path = path;
        if (account) {
            account->version = setup.version;
            desktop.at(desktop.clock().now() + user_sign_in_seconds,
                       [&desktop, pid, signing = *account] { sign_in(desktop, pid, signing); });
        }
    } else {
        desktop.add_process(image);
    }
}

}  // namespace

void build_desktop(Desktop& desktop, const Scenario& scenario) {
    std::lock_guard lock(desktop.mutex());
    const Pid own_pid = desktop.add_process(WX_DEV_LAUNCHER_IMAGE);
    desktop.set_own_process(own_pid);

    size_t signed_in = 0;
    Installed installed;
    for (const auto& setup : scenario.instances) {
        const Pid pid = add_wechat_process(desktop, setup, signed_in);
        if (setup.signed_in) ++signed_in;
        if (!is_weixin4_image(setup.image_name)) continue;
        const auto* process = desktop.process(pid);
        InstalledCopy copy{process->file_version, runs_once_only(setup, process->file_version)};
        if (setup.tree == "blocked_until_screen_reader") copy.account = setup;
        installed.emplace(process->image_path, std::move(copy));
    }

    Pid first_other = 0;
    for (const auto& process : scenario.processes) {
        const Pid pid = desktop.add_process(process.image_name, process.refuses_to_end);
        if (!first_other) first_other = pid;
    }

    for (const auto& entry : scenario.registry)
        desktop.set_registry(entry.hive, entry.key, entry.value, entry.data);
    for (const auto& file : scenario.files) desktop.add_file(file);
    desktop.user_points = scenario.user_points;
    // Windows' own screen reader is part of every Windows.
    desktop.add_file("C:\\Windows\\System32\\Narrator.exe");

    // A dialog belongs to some ordinary program; the shell stands in when the scenario has none.
    if (!scenario.desktop_texts.empty() && !first_other) first_other = desktop.add_process("explorer.exe");
    for (const auto& text : scenario.desktop_texts) add_desktop_text(desktop, first_other, text);

    desktop.on_start = [&desktop, installed](const std::string& path) { start_executable(desktop, installed, path); };

    // Last, so it is in front: the user has just pressed one of its buttons.
    add_own_window(desktop, own_pid);
}

void show_account_card(Desktop& desktop, WeChatInstance& instance, bool weixin4) {
    if (!instance.main_root) return;
    close_account_card(instance);
    const Rect window = instance.main_root->info.rect;
    const Rect card_rect{window.left + 60, window.top + 20, window.left + 340, window.top + 200};
    auto card = weixin4 ? make_node(ControlType::Pane, "", card_rect, "mmui::ProfileCard")
                        : make_node(ControlType::Pane, "个人信息", card_rect);
    const auto row = [&](int index) {
        const long top = card_rect.top + 20 + index * 30;
        return Rect{card_rect.left + 20, top, card_rect.right - 20, top + 24};
    };
    card->append(make_node(ControlType::Text, instance.setup.account, row(0)));
    const std::string& id = instance.setup.account_id;
    if (weixin4) {
        if (!id.empty()) card->append(make_node(ControlType::Text, "微信号：" + id, row(1)));
        card->append(make_node(ControlType::Text, "地区：", row(2)));
    } else {
        if (!id.empty()) {
            card->append(make_node(ControlType::Text, "微信号：", row(1)));
            card->append(make_node(ControlType::Text, id, row(1)));
        }
        card->append(make_node(ControlType::Text, "地区：", row(2)));
    }
    // Closing it gives the focus back to where it was when the card opened.
    const std::weak_ptr<Node> weak_card = card;
    const std::weak_ptr<Node> focus_before = desktop.focus() ? desktop.focus() : instance.main_root;
    card->on_key = [&desktop, weak_card, focus_before](Key key) {
        if (key != Key::Escape) return false;
        if (const auto open = weak_card.lock())
            if (const auto parent = open->parent_node()) parent->remove_child(open);
        if (const auto before = focus_before.lock(); before && before->alive) desktop.set_focus(before);
        return true;
    };
    instance.main_root->append(card);
    instance.account_card = card;
    desktop.set_focus(card);
}

void close_account_card(WeChatInstance& instance) {
    const auto card = std::move(instance.account_card);
    if (!card || !card->alive) return;
    if (const auto parent = card->parent_node()) parent->remove_child(card);
}

WeChatInstance* wechat_instance(Desktop& desktop, Pid pid) {
    auto* process = desktop.process(pid);
    return process ? static_cast<WeChatInstance*>(process->model.get()) : nullptr;
}

}  // namespace platform::sim
