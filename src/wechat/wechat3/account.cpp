// The signed-in account as 3.x's main window shows it: the nickname on its avatar, the
// WeChat id on the profile card the avatar opens.
#include "wechat/wechat3/steps.h"

#include "core/text.h"
#include "wechat/account_card.h"
#include "wechat/wechat3/controls.h"

namespace wechat::wechat3 {

namespace {

// The id is the Name of the label's next sibling; a card without the id shows the next
// label there.
std::string id_on_card(const uia::Control& card) {
    const auto label = card.find(table::account_card_id_label());
    if (!label.exists()) return "";
    const auto value = label.next_sibling();
    if (!value) return "";
    const std::string text = app::strip_blanks(value->name());
    return text.ends_with("：") || text.ends_with(":") ? "" : text;
}

}  // namespace

std::optional<std::string> signed_in_nickname() {
    return account_card::nickname(table::navigation_bar(), navigation_button_names);
}

steps::ShownAccount signed_in_account() {
    return account_card::read(table::navigation_bar(), navigation_button_names, table::account_card(), id_on_card);
}

}  // namespace wechat::wechat3
