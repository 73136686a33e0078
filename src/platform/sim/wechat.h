// The WeChat for Windows model of the simulated desktop, and the scenario files that
// set a desktop up. A scenario is JSON; the field names are part of the command line's
// contract (--sim-scenario), so keep them as they are and add new ones beside them.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/desktop.h"

namespace platform::sim {

// How a label row of the profile pane shows: as the value says (no row for an empty
// value), the label with an empty value element, or the label without one.
enum class RowShape { AsValue, EmptyValue, NoValue };

struct ContactSpec {
    std::string name;  // as the list shows it: the remark when there is one, else the nickname
    std::string letter;
    std::string wechat_id;  // empty: the profile shows no WeChat id
    std::string nickname;
    std::string remark;
    std::string tags;  // the tag text as the profile shows it; empty: no tag row
    RowShape wechat_id_row = RowShape::AsValue;
    RowShape tags_row = RowShape::AsValue;
};

struct PostSpec {
    PostSpec() = default;
    PostSpec(std::string poster, std::string post_text, bool is_liked = false, Seconds arrives_at = 0)
        : nickname(std::move(poster)), text(std::move(post_text)), liked(is_liked), at(arrives_at) {}
    std::string nickname;
    std::string text;  // may hold line breaks
    bool liked = false;
    Seconds at = 0;  // arrivals: when the post appears at the top of the list
    // The post's Name as the list shows it; none: the nickname, ":" and the text.
    std::optional<std::string> name;
    bool comment_button = true;  // false: the post shows none
    // Comments others left under the post (a 4.x post shows them below its "…").
    int comments = 0;
};

// What a WeChat 4.x instance with its tree exposed shows of its search and chats
// (wechat4_chat.cpp).
struct Weixin4ChatSpec {
    Seconds search_delay = 0.3;       // from the last change of the query to the results
    std::string send_key = "enter";   // "enter" or "ctrl+enter": the key that sends
    std::vector<std::string> groups;  // group chats, which the search finds too
    // The search results' sections in order, each under a header row: "frequent" (the
    // first contacts' chats), "contacts", "groups", "web".
    std::vector<std::string> result_sections{"frequent", "contacts", "groups", "web"};
};

// How a 4.x instance's Moments window shows (wechat4_moments.cpp).
struct Weixin4MomentsSpec {
    // The posts' Names: "author_text_time" (the author's name first) or "text_time".
    std::string name_form = "author_text_time";
    bool popup_in_tree = false;  // the like/comment popup and the send button in the tree
    bool capture = true;         // false: the screen cannot be read
    // Moments shows inside the main window (Chromium child windows), with no post list
    // in the tree and no window of its own, as one report saw on 4.1.11.
    bool in_main = false;
    // Where the "…" and the comment's send button are drawn: moved by this many pixels
    // at 100 % from the spots the program's table has built in; and how far the "…"
    // moves down on a post that others have commented on.
    long more_dx = 0, more_dy = 0;
    long send_dx = 0, send_dy = 0;
    long comment_shift = 0;
};

struct InstanceSpec {
    bool signed_in = true;
    std::string image_name = "WeChat.exe";
    std::string main_window = "normal";  // "normal", "minimized" or "hidden"
    // Where the main window lies on the screen; none: cascaded from the first instance's
    // place, as Windows lays out windows that open one after the other.
    std::optional<Rect> rect;
    // WeChat makes the contact list's rows and the Moments list anew on every
    // navigation, so that an element held across one has gone.
    bool recreate_elements = false;
    bool refuse_foreground = false;
    std::vector<ContactSpec> contacts;
    std::vector<PostSpec> moments;   // newest first
    std::vector<PostSpec> arrivals;  // with their times
    // Moments posts older than those listed, none liked, which WeChat loads as the list
    // is scrolled to its end (a feed goes back years).
    int older_posts = 0;
    nlohmann::json faults = nlohmann::json::object();  // model-specific faults on demand
    bool refuses_to_end = false;  // terminating the process fails with "Access is denied"
    bool elevated = false;        // run as administrator: above the program's integrity
    // Buttons of the main window's navigation that this WeChat lacks (as after an update
    // that renamed them).
    std::vector<std::string> missing_buttons;
    // Buttons of the main window's navigation shown under another Name (as after an
    // update that renamed them): the shown Name by the usual one. They work as before.
    std::map<std::string, std::string> rename_buttons;
    // The display scaling of the monitor the instance's windows are on: 1.0, 1.25, 1.5
    // or 2.0 (96, 120, 144 or 192 DPI).
    double scale = 1.0;
    std::string account;  // the avatar's Name; empty: no avatar button
    // The WeChat id the profile card shows that a click on the avatar opens (Escape or a
    // navigation click closes it); empty: the card shows no id.
    std::string account_id;
    // Which WeChat it is: image_name "Weixin.exe" is a 4.x instance. The file version of
    // the executable (empty: the family's default) and, for 4.x, whether its automation
    // tree is "exposed", "blocked" or "blocked_until_screen_reader" (see scenario.cpp).
    std::string version;
    std::string tree = "exposed";
    // For 4.x: whether its executable runs once only, a second start ending at once
    // (none: so before 4.1.12, reported to have no such lock from then on).
    std::optional<bool> single_instance;
    // For 4.x: its UI language ("zh-CN", "en" or "zh-TW"), every Name it shows in it; how
    // many rows its lists show (only those are in the tree: virtualised lists); whether
    // its main window minimises itself when an automation client first reads it.
    std::string language = "zh-CN";
    int visible_rows = 9;
    bool minimize_on_automation = false;
    Weixin4ChatSpec weixin4_chat;
    Weixin4MomentsSpec moments4;
};

// A process that is not WeChat (or a WeChat process without a model).
struct ProcessSpec {
    ProcessSpec() = default;
    ProcessSpec(std::string image, bool refuses = false)
        : image_name(std::move(image)), refuses_to_end(refuses) {}
    ProcessSpec(const char* image) : image_name(image) {}
    std::string image_name;
    bool refuses_to_end = false;
};

struct RegistryEntry {
    Hive hive = Hive::LocalMachine;
    std::string key;
    std::string value;
    std::string data;
};

struct DesktopText {
    std::string name;
    int depth = 1;  // levels below the desktop root
};

struct Scenario {
    std::vector<InstanceSpec> instances;
    std::vector<ProcessSpec> processes;  // other processes, added after the instances
    std::vector<RegistryEntry> registry;
    std::vector<std::string> files;
    std::vector<DesktopText> desktop_texts;
    // The simulated user answers a calibration's prompt by pointing at the control.
    bool user_points = false;
    nlohmann::json source;  // the scenario as read
};

// A scenario that does not parse or has a field of the wrong kind; what() names the field.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Scenario parse_scenario(const nlohmann::json& json);
Scenario load_scenario_file(const std::filesystem::path& path);
// Two signed-in instances with contacts over several letters and Moments posts, some
// liked, some new, so that every task shows its work.
Scenario builtin_scenario();

// Sets the desktop up as the scenario says (processes, windows, registry, files). The
// program's own process comes first (lowest pid) and its window ends up in front.
void build_desktop(Desktop& desktop, const Scenario& scenario);
// What happened: Desktop::report() with every WeChat process listed, in pid order.
nlohmann::json scenario_report(Desktop& desktop);
void write_report(Desktop& desktop, const std::filesystem::path& path);

// One WeChat process, kept as the process's model.
struct WeChatInstance {
    Pid pid = 0;
    InstanceSpec setup;
    WindowHandle main_window = 0;  // 0 while not signed in
    WindowHandle login_window = 0;  // the sign-in window while not signed in, else 0
    NodePtr main_root;  // the main window's Window node; null while not signed in
    NodePtr content;    // the area beside the navigation bar where the views show
    std::shared_ptr<void> contacts_view;  // state of the contacts view model
    std::shared_ptr<void> moments;        // state of the Moments model
    std::shared_ptr<void> weixin4_chat;   // state of the 4.x search and chat model
    NodePtr account_card;  // the open profile card; null while closed
};

WeChatInstance* wechat_instance(Desktop& desktop, Pid pid);

// --- WeChat 4.x (wechat4.cpp) ---
// Whether an image name is that of a WeChat 4.x instance ("Weixin.exe", any letter case).
bool is_weixin4_image(const std::string& image_name);
// The executable's path and file version the process reports.
struct InstanceImage {
    std::string path;
    std::string file_version;
};
InstanceImage instance_image(const InstanceSpec& setup);
// The windows of a 4.x instance: signed in, its main window titled "微信" with, when the
// tree is exposed, the navigation tool bar, the search box, the chat list and the chat's
// input field; else a sign-in window. Also the hidden window titled "Weixin".
void add_weixin4_windows(Desktop& desktop, WeChatInstance& instance);
// Gives a signed-in 4.x main window with its tree exposed its search box with the
// results popup, its chats with their input field and the contacts manager window
// (wechat4_chat.cpp).
void add_weixin4_chat(Desktop& desktop, WeChatInstance& instance);

// --- WeChat 4.x Moments (wechat4_moments.cpp) ---
// Makes the main window's Button "朋友圈" open the instance's Moments window, and gives
// its report the 4.x entries ("unliked", "missed_clicks").
void add_weixin4_moments(Desktop& desktop, WeChatInstance& instance);

// The signed-in account's profile card, shown over the main window's content when the
// avatar is clicked: the nickname and, for an account_id, its WeChat id (3.x: a label and
// its value; 4.x: one Text "微信号：id"). It takes the focus; Escape closes it.
void show_account_card(Desktop& desktop, WeChatInstance& instance, bool weixin4);
void close_account_card(WeChatInstance& instance);

// The contacts view with its list, profile pane and chat, shown in the main window's
// content area when the Button "通讯录" is clicked.
void show_contacts_view(Desktop& desktop, WeChatInstance& instance);
// Opens the instance's Moments window (a top-level window of class
// "WeChatMainWndForPC" titled "朋友圈"), or brings the open one to the front.
void open_moments_window(Desktop& desktop, WeChatInstance& instance);
// Scrolls the open Moments list down by exactly this many pixels, as dragging its scroll
// bar does (Down and the wheel move by fixed steps).
void drag_moments_scrollbar(Desktop& desktop, WeChatInstance& instance, long pixels);

}  // namespace platform::sim
