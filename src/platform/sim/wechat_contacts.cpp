#include "platform/sim/wechat.h"

namespace platform::sim {

// Placeholder until the contacts view model lands: an empty list.
void show_contacts_view(Desktop& desktop, WeChatInstance& instance) {
    std::lock_guard lock(desktop.mutex());
    instance.content->set_children({make_node(ControlType::List, "联系人", instance.content->info.rect)});
}

}  // namespace platform::sim
