#include "wechat/account_card.h"

#include <algorithm>
#include <exception>

#include "core/log.h"
#include "platform/services.h"
#include "wechat/helper.h"

namespace wechat::account_card {

namespace {

constexpr double card_wait = 1;
constexpr double card_close_pause = 0.5;

}  // namespace

std::optional<uia::Control> avatar(const controls::TaskControl& bar, std::span<const char* const> button_names) {
    for (const auto& child : in_instance(bar).children()) {
        const auto& info = child.cached_info();
        if (info.control_type != platform::ControlType::Button) continue;
        if (info.name.empty() || std::find(button_names.begin(), button_names.end(), info.name) != button_names.end())
            return std::nullopt;
        return child;
    }
    return std::nullopt;
}

std::optional<std::string> nickname(const controls::TaskControl& bar, std::span<const char* const> button_names) {
    try {
        if (const auto shown = avatar(bar, button_names)) return shown->cached_info().name;
    } catch (const std::exception& failure) {
        app::trace("signed_in_nickname", failure);
    }
    return std::nullopt;
}

steps::ShownAccount read(const controls::TaskControl& bar, std::span<const char* const> button_names,
                         const controls::TaskControl& card_entry,
                         const std::function<std::string(const uia::Control& card)>& read_id) {
    steps::ShownAccount shown;
    try {
        const auto button = avatar(bar, button_names);
        if (!button) return shown;
        shown.nickname = button->cached_info().name;
        button->click();
        const auto card = in_instance(card_entry);
        if (!card.exists(card_wait)) return shown;
        try {
            shown.wechat_id = read_id(card);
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

}  // namespace wechat::account_card
