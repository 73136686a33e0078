// The signed-in account as 3.x's main window shows it: the nickname on its avatar, the
// WeChat id on the profile card the avatar opens.
#include <algorithm>
#include <exception>

#include "core/log.h"
#include "core/text.h"
#include "platform/services.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/wechat3/controls.h"
#include "wechat/wechat3/steps.h"

namespace wechat::wechat3 {

namespace {

constexpr double card_wait = 1;
constexpr double card_close_pause = 0.5;

// The avatar is the navigation bar's first Button when that is no navigation button;
// its Name is the nickname.
std::optional<uia::Control> avatar() {
    for (const auto& child : in_instance(table::navigation_bar()).children()) {
        const auto& info = child.cached_info();
        if (info.control_type != platform::ControlType::Button) continue;
        const auto& names = navigation_button_names;
        if (info.name.empty() || std::find(names.begin(), names.end(), info.name) != names.end())
            return std::nullopt;
        return child;
    }
    return std::nullopt;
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
        const auto card = in_instance(table::account_card());
        if (!card.exists(card_wait)) return shown;
        // The card closes with Escape whatever could be read from it.
        try {
            const auto label = card.find(table::account_card_id_label());
            if (label.exists())
                if (const auto value = label.next_sibling()) {
                    // A card without the id shows the next label there.
                    const std::string text = app::strip_blanks(value->name());
                    if (!text.ends_with("：") && !text.ends_with(":")) shown.wechat_id = text;
                }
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

}  // namespace wechat::wechat3
