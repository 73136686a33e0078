// The signed-in account as 3.x's main window shows it.
#include "wechat/wechat3/steps.h"

#include <algorithm>

#include "core/log.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/wechat3/controls.h"

namespace wechat::wechat3 {

// The avatar is the navigation bar's first Button when that is no navigation button;
// its Name is the nickname.
std::optional<std::string> signed_in_nickname() {
    try {
        for (const auto& child : in_instance(table::navigation_bar()).children()) {
            const auto& info = child.cached_info();
            if (info.control_type != platform::ControlType::Button) continue;
            const auto& names = navigation_button_names;
            if (info.name.empty() || std::find(names.begin(), names.end(), info.name) != names.end())
                return std::nullopt;
            return info.name;
        }
    } catch (const std::exception& failure) {
        app::trace("signed_in_nickname", failure);
    }
    return std::nullopt;
}

}  // namespace wechat::wechat3
