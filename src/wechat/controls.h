// Every process name, window class and control that the tasks look for in WeChat, in
// one place: the tasks and the self-check read the same entries, so after a WeChat
// update this table is the one thing to change. The controls are data: one entry per
// family and key, built in (each family folder's controls.cpp) and correctable at start
// by the file controls.json in the program root (controls_file.cpp).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation.h"

namespace wechat::controls {

// --- the WeChat families ---
enum class FamilyId { WeChat3, Weixin4 };

// Where a control is found: the view that must be open for a lookup to find it, which
// also says the lookup's scope (the instance's main window for Main, Contacts and Chat,
// its Moments window for Moments, the desktop for AnyDialog).
enum class View { Main, Contacts, Moments, Chat, AnyDialog };

// The corner of the anchor's rectangle an offset is counted from.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// A point relative to a corner of the anchor element's rectangle, in pixels at 96 DPI
// (100 % scaling); x grows to the right, y downwards, so a point inside the rectangle
// off its bottom right corner has negative dx and dy.
struct Offset {
    Corner corner = Corner::TopLeft;
    int dx = 0;
    int dy = 0;
    bool operator==(const Offset&) const = default;
};

// One entry of the table: a control found by its properties (each one given must match;
// an Unknown type or a property left out matches anything), or, for a control that is
// not in the tree, a point at an offset from another entry's element (the anchor).
struct TaskControl {
    std::string key = {};  // unique within its family: "moments_button"
    std::string about = {};  // what the control is, for the correction file's reader
    platform::ControlType type = platform::ControlType::Unknown;
    std::optional<std::string> name = {};  // the exact Name; some keys' Names the task supplies
    std::optional<std::string> class_name = {};
    std::optional<std::string> automation_id = {};
    View view = View::Main;
    // The lookup's depth bound below its scope; 0 searches every level.
    int search_depth = 0;
    // For a control that is not in the tree: the key of the entry whose element's
    // rectangle the offset is counted from (in the same family), and the offset.
    std::optional<std::string> anchor = {};
    std::optional<Offset> offset = {};
    bool operator==(const TaskControl&) const = default;
};

// Where an entry of the table came from.
enum class Origin { BuiltIn, CorrectionFile };

// --- processes and windows ---
inline constexpr const char* wechat_image = "wechat.exe";  // compared in lower case
inline constexpr const char* main_window_class = "WeChatMainWndForPC";
// The title of 3.x's main and sign-in windows: multi-open counts the copies that came up
// by it.
inline constexpr const char* window_title = "微信";
// Multi-open ends every process whose image name contains this (letter case included):
// the instances and their helper processes.
inline constexpr const char* process_name_mark = "WeChat";
struct Family {
    FamilyId id;
    const char* label;  // "3.x" or "4.x", as the status lines say it; the table's family name
    const char* image;  // the instance's image name, compared in lower case
    const char* executable;  // the file name multi-open starts
    // Processes of this family that are not instances (compared in lower case).
    std::span<const char* const> helper_images;
    const char* main_window_class;
    const char* main_window_title;  // null: any title
    // The class of the main window's automation element when the tree is exposed; null:
    // the family has no such mark.
    const char* main_element_class;
    // The install folder in the registry: for 3.x under HKEY_LOCAL_MACHINE, then
    // HKEY_CURRENT_USER; for 4.x under HKEY_CURRENT_USER.
    const char* registry_key;
    const char* registry_value;
    // Keys of the table's entries the accessibility check probes without clicking.
    std::span<const char* const> probed_keys;
    // The depth bound of this family's lookups where an entry gives none.
    int default_search_depth;
    // The first version without a single-instance lock (several copies may run); null:
    // any version may run several times.
    const char* several_copies_from;
};

// WeChat 3.x: the names the tasks were written for.
inline constexpr Family wechat3{
    FamilyId::WeChat3, "3.x", wechat_image, "WeChat.exe", {}, main_window_class, nullptr,
    nullptr, "SOFTWARE\\Tencent\\WeChat", "InstallPath", {}, 0, nullptr};

// WeChat 4.x (process Weixin.exe). Reported, not confirmed: every name below and in its
// entries comes from public reports of users' machines (2025-2026), none from Tencent;
// each may be wrong or change with an update, and a correction belongs here or in
// controls.json and nowhere else.
// - WeChatAppEx.exe processes are its web and mini-program helpers, not instances.
// - The main window is a top-level window of class "Qt51514QWindowIcon" titled "微信"
//   (a hidden one titled "Weixin" exists too). With the tree exposed its element has
//   the class "mmui::MainWindow"; without, the element has one child and no more.
// - The registry key is HKEY_CURRENT_USER\Software\Tencent\Weixin; its value names are
//   not known, so the running process's image path is preferred to it, and of the key
//   only a value named as 3.x names it (InstallPath) is tried.
// - Its tree is deep from 4.1.10 on: lookups go 25 levels down.
// - 4.1.12 and later are reported to have no single-instance lock.
// - In Moments, the like and comment controls are not in the tree at all.
inline constexpr const char* weixin4_helper_images[] = {"wechatappex.exe"};
inline constexpr const char* weixin4_probed_keys[] = {"main_tabbar", "search_edit", "contact_list",
                                                      "chat_session_cell", "chat_input_field"};
inline constexpr Family weixin4{
    FamilyId::Weixin4, "4.x", "weixin.exe", "Weixin.exe", weixin4_helper_images,
    "Qt51514QWindowIcon", "微信", "mmui::MainWindow", "Software\\Tencent\\Weixin",
    "InstallPath", weixin4_probed_keys, 25, "4.1.12"};

// 4.x's sign-in window has the main window's class and title; its element's class is
// this where the tree is exposed (reported, as above).
inline constexpr const char* weixin4_sign_in_element_class = "mmui::LoginWindow";

inline constexpr std::array<const Family*, 2> families{&wechat3, &weixin4};

inline const Family& family(FamilyId id) { return id == FamilyId::WeChat3 ? wechat3 : weixin4; }
// The family a table's family name ("3.x", "4.x") names; null for any other.
const Family* family_named(std::string_view label);

// --- the table ---

// The built-in entries of the family, in table order.
std::span<const TaskControl> built_in(FamilyId family);
// The family's entries as they are now (built in, with the corrections applied), in
// table order; and the one of this key, which must exist (a task asks by its own keys).
const std::vector<TaskControl>& entries(FamilyId family);
const TaskControl& entry(FamilyId family, std::string_view key);
// Where the entry of this key came from.
Origin origin(FamilyId family, std::string_view key);
// The depth a lookup of this entry goes to: its own, else its family's default.
int search_depth_of(FamilyId family, const TaskControl& wanted);

// How a family's folder writes its built-in entries: a control found by these
// properties (an Unknown type or a property left out matches anything)...
struct Lookup {
    platform::ControlType type = platform::ControlType::Unknown;
    std::optional<std::string> name = {};
    std::optional<std::string> class_name = {};
    std::optional<std::string> automation_id = {};
    int search_depth = 0;
};
TaskControl control(const char* key, View view, Lookup lookup, const char* about);
// ... or a control that is not in the tree: a point at an offset from the anchor entry's
// element.
TaskControl at_offset(const char* key, View view, const char* anchor, Offset offset, const char* about);
// The family's built-in entries as its folder lists them (families.cpp asks the folder).
std::vector<TaskControl> built_in_entries(FamilyId family);

// Replaces the entry of its key with this one (marked as corrected); false for a key the
// family does not have. Used by the correction file's reader.
bool correct(FamilyId family, const TaskControl& corrected);
// Every entry back to its built-in form.
void reset_to_built_in();

}  // namespace wechat::controls
