#include "tasks/mp_contract_fun.h"

#include "core/g.h"
#include "core/text.h"
#include "platform/services.h"
#include "wechat/helper.h"

namespace tasks::mp_contract_fun {

void skip_contracts(wechat::steps::ContactSteps& contacts, long long skip_num) {
    for (long long i = 0; i < skip_num; ++i) {
        wechat::is_exit();
        contacts.next_contact();
        platform::clock().sleep_for(0.5);
    }
}

bool tag_mode(wechat::steps::ContactSteps& contacts) {
    const std::string mode = app::setting("contract_tag_mode");
    if (mode == "1") return tag_is_exists(contacts, app::setting("contract_tag_in"));
    if (mode == "2") return !tag_is_exists(contacts, app::setting("contract_tag_out"));
    return true;
}

bool tag_is_exists(wechat::steps::ContactSteps& contacts, const std::string& contract_tags) {
    const auto tags = contacts.tags();
    if (!tags) return false;
    for (const auto& entry : app::list_entries(contract_tags))
        if (tags->find(entry) != std::string::npos) return true;
    return false;
}

std::string get_nickname(wechat::steps::ContactSteps& contacts) {
    const std::string mode = app::setting("contract_nickname_mode");
    if (mode == "1") return contacts.nickname();
    if (mode == "2") return contacts.remark();
    return {};
}

}  // namespace tasks::mp_contract_fun
