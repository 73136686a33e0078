// What both families show of the signed-in account: an avatar at the top of the main
// window's navigation, named by the nickname, that opens a profile card holding the
// WeChat id. Each family says where its bar and card are and how the id reads.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "wechat/controls.h"
#include "wechat/steps.h"
#include "wechat/uia.h"

namespace wechat::account_card {

// The bar's first Button when it is none of the bar's own buttons (named in
// button_names); nothing when the first Button is one of them or has no Name.
std::optional<uia::Control> avatar(const controls::TaskControl& bar, std::span<const char* const> button_names);

// The avatar's Name; nothing when there is no avatar or the bar cannot be read.
std::optional<std::string> nickname(const controls::TaskControl& bar, std::span<const char* const> button_names);

// The nickname, and the id read_id finds on the card the avatar opens (empty when the
// card does not come up or shows none). The card is closed with Escape whatever could
// be read from it; a failure to read is in the trace, never thrown.
steps::ShownAccount read(const controls::TaskControl& bar, std::span<const char* const> button_names,
                         const controls::TaskControl& card,
                         const std::function<std::string(const uia::Control& card)>& read_id);

}  // namespace wechat::account_card
