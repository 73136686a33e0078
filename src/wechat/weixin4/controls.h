// WeChat 4.x's part of the control table: its built-in entries (controls.cpp) and the
// patterns of its names that no entry holds. Reported, not confirmed (see the family's
// note in wechat/controls.h).
#pragma once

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

}  // namespace wechat::weixin4
