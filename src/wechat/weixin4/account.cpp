// The signed-in account as 4.x's main window shows it: the nickname on the tab bar's
// avatar, the WeChat id on the profile card the avatar opens. Lookups go below the
// current instance's main window.
#include <algorithm>
#include <exception>
#include <string_view>

#include "core/log.h"
#include "core/text.h"
#include "platform/services.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/weixin4/controls.h"
#include "wechat/weixin4/steps.h"

namespace wechat::weixin4 {

namespace {

constexpr double card_wait = 1;
constexpr double card_close_pause = 0.5;

const controls::TaskControl& entry(std::string_view key) { return controls::entry(controls::FamilyId::Weixin4, key); }

std::optional<uia::Control> avatar() {
    for (const auto& child : in_instance(entry("main_tabbar")).children()) {
        const auto& info = child.cached_info();
        if (info.control_type != platform::ControlType::Button) continue;
        const auto& names = tab_button_names;
        if (info.name.empty() || std::find(names.begin(), names.end(), info.name) != names.end())
            return std::nullopt;
        return child;
    }
    return std::nullopt;
}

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
    try {
        if (const auto shown = avatar()) return shown->cached_info().name;
    } catch (const std::exception& failure) {
        app::trace("signed_in_nickname", failure);
    }
    return std::nullopt;
}

steps::ShownAccount signed_in_account() {
    steps::ShownAccount shown;
    try {
        const auto button = avatar();
        if (!button) return shown;
        shown.nickname = button->cached_info().name;
        button->click();
        const auto card = in_instance(entry("account_card"));
        if (!card.exists(card_wait)) return shown;
        try {
            shown.wechat_id = id_on_card(card);
        } catch (const std::exception& failure) {
            app::trace("signed_in_account", failure);
        }
        uia::press(uia::Key::Escape);
        platform::clock().sleep_for(card_close_pause);
    } catch (const std::exception& failure) {
        app::trace("signed_in_account", failure);
    }
    return shown;
}

}  // namespace wechat::weixin4
