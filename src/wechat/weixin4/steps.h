// The steps of WeChat 4.x (Weixin.exe) with its automation tree exposed. Its contacts:
// 4.x shows no profile pane to walk with Down as 3.x does, so the contacts come from the
// contacts manager's list at once, and each one's chat is opened through the search box;
// a message is typed only into a chat whose input field carries that contact's name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/screen_capture.h"

#include "wechat/steps.h"

namespace wechat::weixin4 {

std::unique_ptr<steps::ContactSteps> contact_steps();

// Which key sends a message in 4.x: "enter" (the default) or "ctrl+enter". Databases
// made before it lack its row: add_settings adds it with its default.
inline constexpr const char* send_key_setting = "wechat4_send_key";
void add_settings();

// A contact as the contacts manager lists it.
struct Contact {
    std::string nickname;
    std::string remark;
    std::string tags;  // comma-separated; empty: none
    // As WeChat shows the contact in its search results and chat: the remark, else the
    // nickname.
    const std::string& shown_name() const { return remark.empty() ? nickname : remark; }
    bool operator==(const Contact&) const = default;
};

// A manager row's Name, "nickname remark tags": the last two blanks separate the parts,
// so a nickname may hold blanks, a remark or a tag text may not.
Contact parse_manager_row(const std::string& name);
// Whether a chat input field's Name says that the chat with this name is open: the name
// itself, or the name followed by the field's tooltip.
bool input_names_chat(const std::string& input_name, const std::string& chat_name);
std::unique_ptr<steps::MomentSteps> moment_steps();
// The signed-in account as the main window shows it (steps::signed_in_nickname and
// steps::signed_in_account).
std::optional<std::string> signed_in_nickname();
steps::ShownAccount signed_in_account();

// Tells the control table which WeChat the lookups are for (controls::current_variant):
// the current instance's version, and its UI language as its navigation bar's Names say
// it (unknown when they match no language of the table: then every alternative is
// tried). Once per task entry, before the first lookup of its controls.
void tell_variant();

// For the self-check: in the open Moments window (maximised by this), opens the popup of
// the first post wholly in view as the liker does, captures it from the screen, reads its
// like state by the table's looks, and closes it again. Clicks nothing else. Fails when
// there is no post or the screen cannot be read.
struct PopupCapture {
    platform::ScreenImage image;
    const char* look;  // "liked", "not_liked" or "unknown"
};
PopupCapture capture_first_popup();

// Calibration's view: the Moments window of the current instance open and in front, the
// pointer over its first post (so that its "…" shows); the post's rectangle and the
// window's scale. The window stays open (close_moments closes it).
struct HoveredPost {
    platform::Rect post;
    double scale = 1.0;
};
HoveredPost hover_first_post();
void close_moments();
// For the self-check, once the Moments button has been clicked: a capture of the main
// window where Moments shows inside it (its Chromium child window, no Moments window of
// its own), for the user to send us; nothing where Moments has a window of its own.
// Fails when the screen cannot be read.
std::optional<platform::ScreenImage> capture_moments_in_main();

}  // namespace wechat::weixin4
