// The signed-in account as 4.x's main window shows it: the nickname on the tab bar's
// avatar, the WeChat id on the profile card the avatar opens. Lookups go below the
// current instance's main window.
#include "wechat/weixin4/steps.h"

#include <string_view>

#include "core/text.h"
#include "wechat/account_card.h"
#include "wechat/controls.h"
#include "wechat/weixin4/controls.h"

namespace wechat::weixin4 {

namespace {

const controls::TaskControl& entry(std::string_view key) { return controls::entry(controls::FamilyId::Weixin4, key); }

// The id after the label in a Name such as "微信号：wxid_abc" (a half-width colon too).
std::string id_after_label(const std::string& name, const std::string& label) {
    std::string_view rest = name;
    std::string_view stem = label;
    for (const std::string_view colon : {"：", ":"})
        if (stem.ends_with(colon)) stem.remove_suffix(colon.size());
    if (!rest.starts_with(stem)) return "";
    rest.remove_prefix(stem.size());
    for (const std::string_view colon : {"：", ":"})
        if (rest.starts_with(colon)) {
            rest.remove_prefix(colon.size());
            return app::strip_blanks(std::string(rest));
        }
    return "";
}

std::string id_on_card(const uia::Control& card) {
    const auto& wanted = entry("account_card_id");
    const std::string label = wanted.name.value_or("微信号：");
    for (const auto& row : card.children()) {
        const auto& info = row.cached_info();
        if (wanted.type != platform::ControlType::Unknown && info.control_type != wanted.type) continue;
        if (auto id = id_after_label(info.name, label); !id.empty()) return id;
    }
    return "";
}

}  // namespace

std::optional<std::string> signed_in_nickname() {
    return account_card::nickname(entry("main_tabbar"), tab_button_names);
}

steps::ShownAccount signed_in_account() {
    return account_card::read(entry("main_tabbar"), tab_button_names, entry("account_card"), id_on_card);
}

}  // namespace wechat::weixin4
