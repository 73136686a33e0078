#include "platform/sim/virtual_list.h"

#include <algorithm>

namespace platform::sim {

namespace {

constexpr int rows_per_notch = 3;

size_t last_first(const VirtualList& list) {
    return list.count > list.visible_rows ? list.count - list.visible_rows : 0;
}

// The rows on screen in the tree, in order: those that stayed keep their elements (and
// places, moved), the others are made; those that left go.
void lay_out(VirtualList& list) {
    auto node = list.node.lock();
    if (!node) return;
    const Rect area = node->info.rect;
    const size_t end = std::min(list.count, list.first + list.visible_rows);
    std::map<size_t, NodePtr> shown;
    std::vector<NodePtr> rows;
    for (size_t index = list.first; index < end; ++index) {
        const long top = area.top + static_cast<long>(index - list.first) * list.row_height;
        const Rect rect{area.left, top, area.right, top + list.row_height};
        auto kept = list.shown.find(index);
        NodePtr row = kept != list.shown.end() ? kept->second : list.make_row(index, rect);
        row->info.rect = rect;
        shown[index] = row;
        rows.push_back(row);
    }
    list.shown = std::move(shown);
    node->set_children(std::move(rows));
}

}  // namespace

void scroll_to(VirtualList& list, size_t first) {
    first = std::min(first, last_first(list));
    if (first == list.first) return;
    list.first = first;
    ++list.scrolls;
    lay_out(list);
}

void show_rows(VirtualList& list, size_t count) {
    list.count = count;
    list.first = std::min(list.first, last_first(list));
    lay_out(list);
}

VirtualListPtr make_virtual_list(Desktop& desktop, const NodePtr& list, long row_height, size_t visible_rows,
                                 size_t count, std::function<NodePtr(size_t index, Rect rect)> make_row) {
    auto model = std::make_shared<VirtualList>();
    model->desktop = &desktop;
    model->node = list;
    model->row_height = row_height;
    model->visible_rows = std::max<size_t>(visible_rows, 1);
    model->make_row = std::move(make_row);
    list->info.rect.bottom = list->info.rect.top + static_cast<long>(model->visible_rows) * row_height;
    const std::weak_ptr<VirtualList> weak = model;
    const std::weak_ptr<Node> weak_node = list;
    list->on_wheel = [weak](int notches) {
        auto m = weak.lock();
        if (!m) return false;
        const long moved = static_cast<long>(m->first) - static_cast<long>(notches) * rows_per_notch;
        size_t first = static_cast<size_t>(std::max(moved, 0L));
        if (m->wheel_stops_at) first = std::min(first, std::max(*m->wheel_stops_at, m->first));
        scroll_to(*m, first);
        return true;
    };
    list->on_key = [weak](Key key) {
        auto m = weak.lock();
        if (!m) return false;
        switch (key) {
            case Key::Home: scroll_to(*m, 0); return true;
            case Key::End: scroll_to(*m, last_first(*m)); return true;
            case Key::PageDown: scroll_to(*m, m->first + m->visible_rows); return true;
            default: return false;
        }
    };
    list->on_click = [weak, weak_node] {
        auto m = weak.lock();
        if (auto n = weak_node.lock(); m && n) m->desktop->set_focus(n);
    };
    show_rows(*model, count);
    return model;
}

}  // namespace platform::sim
