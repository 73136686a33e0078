#include "platform/sim/node.h"

#include <algorithm>
#include <atomic>

namespace platform::sim {

namespace {
void set_alive(Node& node, bool alive) {
    node.alive = alive;
    for (const auto& child : node.children) set_alive(*child, alive);
}
}  // namespace

NodePtr make_node(ControlType type, std::string name, Rect rect, std::string class_name) {
    static std::atomic<std::uint64_t> serial{0};
    auto node = std::make_shared<Node>();
    node->info.runtime_id = "42." + std::to_string(++serial);
    node->info.control_type = type;
    node->info.name = std::move(name);
    node->info.rect = rect;
    node->info.class_name = std::move(class_name);
    return node;
}

NodePtr Node::append(NodePtr child) {
    child->parent = weak_from_this();
    set_alive(*child, alive);
    children.push_back(child);
    return child;
}

void Node::set_children(std::vector<NodePtr> nodes) {
    for (const auto& old : children) {
        if (std::find(nodes.begin(), nodes.end(), old) == nodes.end()) old->detach();
    }
    children = std::move(nodes);
    for (const auto& child : children) {
        child->parent = weak_from_this();
        set_alive(*child, alive);
    }
}

void Node::remove_child(const NodePtr& child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    (*it)->detach();
    children.erase(it);
}

void Node::detach() {
    parent.reset();
    set_alive(*this, false);
}

int Node::index_in_parent() const {
    auto p = parent.lock();
    if (!p) return -1;
    for (size_t i = 0; i < p->children.size(); ++i)
        if (p->children[i].get() == this) return static_cast<int>(i);
    return -1;
}

}  // namespace platform::sim
