// The simulated contacts view: what tests may read of its state beyond the element
// tree (WeChat keeps these behind its own controls, out of reach of UI Automation).
#pragma once

#include <string>

#include "platform/sim/wechat.h"

namespace platform::sim::contacts {

// Geometry of the contact list, in screen pixels.
inline constexpr long kRowHeight = 60;
inline constexpr long kListWidth = 280;
inline constexpr long kListTopMargin = 60;  // the search bar above the list
// Rows the wheel scrolls per notch, as Windows does by default.
inline constexpr int kRowsPerNotch = 3;
// Rows below the visible ones that the list still realises (offscreen).
inline constexpr int kRowsRealisedBelow = 2;

// The first row in view (0 at the top); -1 before the view was first shown.
int first_visible_row(Desktop& desktop, WeChatInstance& instance);
// The Name of the selected entry; empty without a selection.
std::string selected_name(Desktop& desktop, WeChatInstance& instance);
// What the chat's input box holds now; empty when no chat is open.
std::string chat_input(Desktop& desktop, WeChatInstance& instance);

}  // namespace platform::sim::contacts
