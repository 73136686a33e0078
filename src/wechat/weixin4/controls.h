// WeChat 4.x's part of the control table: its built-in entries (controls.cpp) and the
// patterns of its names that no entry holds. Reported, not confirmed (see the family's
// note in wechat/controls.h).
#pragma once

#include <array>
#include <vector>

#include "wechat/controls.h"

namespace wechat::weixin4 {

std::vector<controls::TaskControl> built_in_controls();

// Patterns of names that no entry of the table holds:
// - a search result's AutomationId begins so; a group's result has a class name that
//   contains the group cell's (reports give it without a namespace);
inline constexpr const char* search_result_id_prefix = "search_item_";
// - the web search's entry, the last of the results;
inline constexpr const char* web_result_id = "search_item_web";
inline constexpr const char* group_result_class = "XTableCell";
// - the chat input field's Name: the chat's name, then this and the field's tooltip;
inline constexpr const char* chat_input_tooltip_separator = "\n";
// - a contacts manager row's Name: nickname, remark and tags, each after one blank (an
//   empty part leaves its blank), the tags separated by commas.
inline constexpr char manager_row_separator = ' ';
// - the tab bar's buttons that are tabs, in the three UI languages: its first Button named
//   otherwise is the signed-in account's avatar, named by its nickname (guessed, as 3.x's
//   navigation bar).
inline constexpr std::array<const char*, 34> tab_button_names{
    "微信", "聊天", "通讯录", "收藏", "朋友圈", "视频号", "看一看", "搜一搜", "小程序面板", "手机", "设置及其他", "更多",
    "Weixin", "Chats", "Contacts", "Favorites", "Moments", "Channels", "Top Stories", "Search", "Mini Programs",
    "Phone", "Settings and Others", "More",
    "通訊錄", "朋友圈", "視頻號", "看一看", "搜一搜", "小程序面板", "手機", "設置及其他", "聊天", "更多"};

}  // namespace wechat::weixin4
