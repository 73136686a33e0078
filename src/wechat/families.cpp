// The one place that maps a WeChat family to its folder's implementation: its steps,
// its launcher and its built-in control table.
#include "wechat/controls.h"
#include "wechat/launch.h"
#include "wechat/steps.h"
#include "wechat/wechat3/controls.h"
#include "wechat/wechat3/launch.h"
#include "wechat/wechat3/steps.h"
#include "wechat/weixin4/controls.h"
#include "wechat/weixin4/launch.h"
#include "wechat/weixin4/steps.h"

namespace wechat::controls {

std::vector<TaskControl> built_in_entries(FamilyId family) {
    switch (family) {
        case FamilyId::WeChat3: return wechat3::built_in_controls();
        case FamilyId::Weixin4: return weixin4::built_in_controls();
    }
    return {};
}

}  // namespace wechat::controls

namespace wechat::launch {

std::unique_ptr<Launcher> launcher(const controls::Family& family) {
    if (family.id == controls::FamilyId::Weixin4) return weixin4::launcher();
    return wechat3::launcher();
}

}  // namespace wechat::launch

namespace wechat::steps {

std::unique_ptr<ContactSteps> contact_steps(const controls::Family& family) {
    switch (family.id) {
        case controls::FamilyId::WeChat3: return wechat3::contact_steps();
        case controls::FamilyId::Weixin4: return weixin4::contact_steps();
    }
    return nullptr;
}

std::unique_ptr<MomentSteps> moment_steps(const controls::Family& family) {
    switch (family.id) {
        case controls::FamilyId::WeChat3: return wechat3::moment_steps();
        case controls::FamilyId::Weixin4: return weixin4::moment_steps();
    }
    return nullptr;
}

bool has_contact_steps(const controls::Family& family) { return contact_steps(family) != nullptr; }

bool has_moment_steps(const controls::Family& family) { return moment_steps(family) != nullptr; }

std::optional<std::string> signed_in_nickname(const controls::Family& family) {
    // Only 3.x is reported to show the nickname (its avatar's Name).
    if (family.id == controls::FamilyId::WeChat3) return wechat3::signed_in_nickname();
    return std::nullopt;
}

}  // namespace wechat::steps
