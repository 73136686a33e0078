#include "platform/sim/wechat.h"

namespace platform::sim {

// Placeholder until the Moments model lands: an empty Moments window.
void open_moments_window(Desktop& desktop, WeChatInstance& instance) {
    std::lock_guard lock(desktop.mutex());
    auto root = make_node(ControlType::Window, "朋友圈", {400, 100, 1000, 900}, "WeChatMainWndForPC");
    root->append(make_node(ControlType::List, "朋友圈", {400, 160, 1000, 900}));
    desktop.add_window(instance.pid, root);
}

}  // namespace platform::sim
