// Every process name, window class and control that the tasks look for in WeChat, in
// one place: the tasks and the self-check read the same entries, so after a WeChat
// update this table is the one thing to change. The controls are data: one entry per
// family and key, built in (each family folder's controls.cpp) and correctable at start
// by the file controls.json in the program root (controls_file.cpp).
#pragma once

#include <array>
#include <cstdint>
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

// How a control that is not in the tree looks on the screen: a patch of one colour
// (0xRRGGBB, each channel within the tolerance) of about this size in pixels at 96 DPI,
// scaled by the window's DPI; what lies inside the patch (dots, a word) does not matter.
struct Looks {
    std::uint32_t colour = 0;
    int tolerance = 24;
    int width = 0;
    int height = 0;
    bool operator==(const Looks&) const = default;
};

// A rectangle off the anchor's: its top left and its bottom right corner, each an offset
// from a corner of the anchor's rectangle (at 96 DPI, scaled as an offset is).
struct Area {
    Offset from;
    Offset to;
    bool operator==(const Area&) const = default;
};

// UI languages of WeChat, as the table marks its names: Simplified Chinese (the first
// and the default), English, Traditional Chinese.
inline constexpr const char* languages[] = {"zh-CN", "en", "zh-TW"};

// How sure the table is of an alternative: named so by a public report, a guess (no
// report names the control in that language or version; the rehearsal checks it on a
// real machine), measured on the user's machine, or given by the correction file.
enum class Evidence { Reported, Guessed, Calibrated, Corrected };

// One way of finding a control: its properties (each one given must match; an Unknown
// type or a property left out matches anything), and where that way holds: a version
// range and a UI language, each left out for any.
struct Alternative {
    platform::ControlType type = platform::ControlType::Unknown;
    std::optional<std::string> name = {};  // the exact Name; chat_name_placeholder: the open chat's name
    std::optional<std::string> class_name = {};
    std::optional<std::string> automation_id = {};
    // The lookup's depth bound below its scope; 0: the family's default.
    int search_depth = 0;
    std::optional<std::string> from_version = {};   // this version and later ("4.1.10")
    std::optional<std::string> below_version = {};  // versions before this one ("4.1")
    std::optional<std::string> language = {};       // one of languages
    Evidence evidence = Evidence::Reported;
    bool operator==(const Alternative&) const = default;
};
// How a family's folder writes a control's lookup (an alternative that holds everywhere).
using Lookup = Alternative;

// In an alternative's name: the Name is the chat the task opened (the 4.0 chat input).
inline constexpr const char* chat_name_placeholder = "{chat}";

// One entry of the table: a control found by its alternatives, tried in order, the first
// that holds for the instance and finds an element being the control; or, for a control
// that is not in the tree, a point at an offset from another entry's element (the
// anchor). The entry's own lookup fields are its first alternative (where one way
// suffices, as for every 3.x entry, they are the whole entry); more are tried after it.
struct TaskControl : Alternative {
    std::string key = {};  // unique within its family: "moments_button"
    std::string about = {};  // what the control is, for the correction file's reader
    View view = View::Main;
    // For a control that is not in the tree: the key of the entry whose element's
    // rectangle the offset is counted from (in the same family), and the offset.
    std::optional<std::string> anchor = {};
    std::optional<Offset> offset = {};
    // For such a control drawn where versions differ: the area of the anchor in which a
    // capture of the screen is searched for its looks; the offset is then where it is
    // expected, of several matches the one nearest to it counts. An entry whose anchor
    // is found so counts its own offset from the point where it was found (every corner
    // of the anchor is that point).
    std::optional<Area> area = {};
    std::optional<Looks> looks = {};
    std::vector<Alternative> more = {};  // the alternatives after the first, in order
    bool operator==(const TaskControl&) const = default;
};

// The WeChat a lookup is for: its version ("4.1.8.29") and UI language (one of
// languages); either empty when not known, and then every alternative holds as to it.
struct Variant {
    std::string version = {};
    std::string language = {};
    bool operator==(const Variant&) const = default;
};

// Compares dotted version numbers part by part, a missing part as 0: <0, 0, >0.
int compare_versions(std::string_view a, std::string_view b);
// Whether the alternative holds for the variant (its range and language).
bool holds_for(const Alternative& alternative, const Variant& variant);
// The entry's alternatives in order, the first being its own lookup fields.
std::vector<Alternative> alternatives(const TaskControl& entry);
// The entry's alternatives that hold for the variant, each with its place in the entry
// (0 for the first), in order.
std::vector<std::pair<size_t, Alternative>> alternatives_for(const TaskControl& entry, const Variant& variant);
// The entry with these alternatives (the first as its own lookup, the rest as more).
TaskControl with_alternatives(TaskControl entry, std::vector<Alternative> ways);
// The alternative with the placeholder in its name replaced by the chat's name.
Alternative for_chat(Alternative alternative, const std::string& chat_name);
// "AutomationId chat_input_field, from 4.1", for the self-check and the logs.
std::string describe(const Alternative& alternative);

// The variant the current task works on, told once per task entry by the family's steps
// (version from the instance, language from its navigation bar); lookups read it.
void set_current_variant(Variant variant);
Variant current_variant();
// The UI language these Names of the main window show: the language of the family's
// alternatives of the main window whose names are most among them; empty when none is.
std::string language_of_names(FamilyId family, const std::vector<std::string>& names);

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
int search_depth_of(FamilyId family, const Alternative& wanted);

// How a family's folder writes its built-in entries: a control found by these
// properties (an Unknown type or a property left out matches anything)...
TaskControl control(const char* key, View view, Lookup lookup, const char* about);
// ... or by the first of these alternatives that holds and finds an element...
TaskControl control_with(const char* key, View view, std::vector<Alternative> ways, const char* about);
// ... or a control that is not in the tree: a point at an offset from the anchor entry's
// element.
TaskControl at_offset(const char* key, View view, const char* anchor, Offset offset, const char* about);
// ... or one found by its looks in an area of the anchor, expected at the offset.
TaskControl by_looks(const char* key, View view, const char* anchor, Offset offset, Area area, Looks looks,
                     const char* about);
// The family's built-in entries as its folder lists them (families.cpp asks the folder).
std::vector<TaskControl> built_in_entries(FamilyId family);

// Replaces the entry of its key with this one (marked as corrected); false for a key the
// family does not have. Used by the correction file's reader.
bool correct(FamilyId family, const TaskControl& corrected);
// Every entry back to its built-in form.
void reset_to_built_in();

}  // namespace wechat::controls
