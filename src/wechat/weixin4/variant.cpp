// The WeChat 4.x a task works on, as the control table's alternatives need it.
#include "wechat/controls.h"
#include "wechat/family.h"
#include "wechat/helper.h"
#include "wechat/weixin4/steps.h"

namespace wechat::weixin4 {

void tell_variant() {
    controls::Variant variant;
    for (const auto& each : list_instances())
        if (each.pid == instance_pid()) variant.version = each.version;
    // The bar is found by its AutomationId, the same in every language.
    controls::set_current_variant(variant);
    std::vector<std::string> names;
    try {
        const auto bar = in_instance(controls::entry(controls::FamilyId::Weixin4, "main_tabbar"));
        for (const auto& button : bar.children()) names.push_back(button.cached_info().name);
    } catch (const std::exception&) {
        // No bar to read: the language stays unknown, and every alternative is tried.
    }
    variant.language = controls::language_of_names(controls::FamilyId::Weixin4, names);
    controls::set_current_variant(variant);
}

}  // namespace wechat::weixin4
