// WeChat 3.x's part of the control table: its built-in entries (controls.cpp), the
// entries by name for its steps, and the few names no entry holds.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "wechat/controls.h"

namespace wechat::wechat3 {

std::vector<controls::TaskControl> built_in_controls();

// The navigation buttons' Names: a first Button of the navigation bar named otherwise is
// the account's avatar, whose Name is the signed-in nickname (reported for 3.x, not
// confirmed).
inline constexpr std::array<const char*, 8> navigation_button_names{
    "聊天", "通讯录", "收藏", "朋友圈", "文件", "看一看", "搜一搜", "小程序面板"};

// 3.x's maximised Moments window covers the top of the screen with a strip this many
// pixels high: a post whose comment button lies within it is scrolled away.
inline constexpr long moments_top_strip = 50;

// The 3.x entries by name, for its steps and the run control.
namespace table {
using controls::TaskControl;
inline const TaskControl& get(std::string_view key) { return controls::entry(controls::FamilyId::WeChat3, key); }
// --- the main window ---
inline const TaskControl& contacts_button() { return get("contacts_button"); }
inline const TaskControl& moments_button() { return get("moments_button"); }
inline const TaskControl& navigation_bar() { return get("navigation_bar"); }
// The cancel of a dialog a stopped task may leave open.
inline const TaskControl& dialog_cancel() { return get("dialog_cancel"); }
// --- the contacts view ---
inline const TaskControl& contact_list() { return get("contact_list"); }
inline const TaskControl& contact_entry() { return get("contact_entry"); }
inline const TaskControl& new_friends_entry() { return get("new_friends_entry"); }
inline const TaskControl& first_letter_header() { return get("first_letter_header"); }
inline const TaskControl& wechat_id_label() { return get("wechat_id_label"); }
inline const TaskControl& tags_label() { return get("tags_label"); }
inline const TaskControl& nickname_label() { return get("nickname_label"); }
inline const TaskControl& remark_label() { return get("remark_label"); }
inline const TaskControl& more_button() { return get("more_button"); }
inline const TaskControl& send_message_button() { return get("send_message_button"); }
// --- the chat ---
inline const TaskControl& chat_send_button() { return get("chat_send_button"); }
// --- the Moments window ---
inline const TaskControl& moments_window() { return get("moments_window"); }
inline const TaskControl& moments_list() { return get("moments_list"); }
inline const TaskControl& moments_post() { return get("moments_post"); }
inline const TaskControl& post_comment_button() { return get("post_comment_button"); }
inline const TaskControl& like_button() { return get("like_button"); }
inline const TaskControl& unlike_button() { return get("unlike_button"); }
inline const TaskControl& menu_comment_button() { return get("menu_comment_button"); }
inline const TaskControl& comment_edit() { return get("comment_edit"); }
inline const TaskControl& comment_send_button() { return get("comment_send_button"); }
inline const TaskControl& moments_close_button() { return get("moments_close_button"); }
}  // namespace table

}  // namespace wechat::wechat3
