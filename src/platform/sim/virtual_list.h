// A virtualised list of the simulated WeChat 4.x, as reports describe its lists: only
// the rows on screen are in the automation tree. A row's element is made when it
// scrolls into view and leaves the tree when it scrolls out, so its RuntimeId holds
// while it is on screen and is new when it comes back. Only a wheel turn over the list
// (three rows a notch, as Windows scrolls by default: SPI_GETWHEELSCROLLLINES is 3) and
// Home, End and PageDown while the list has the focus scroll it; a click on the list
// gives it the focus.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/sim/desktop.h"
#include "platform/sim/node.h"

namespace platform::sim {

struct VirtualList {
    Desktop* desktop = nullptr;
    std::weak_ptr<Node> node;  // the List; its rectangle is the rows' screen
    long row_height = 40;
    size_t visible_rows = 9;
    size_t count = 0;  // the rows the list has, on screen or not
    // Makes the element of a row, laid out in this rectangle.
    std::function<NodePtr(size_t index, Rect rect)> make_row;
    size_t first = 0;  // the row at the top of the screen
    std::map<size_t, NodePtr> shown;  // the rows in the tree, by index
    int scrolls = 0;  // how many times the screen moved
    // The wheel does not move the screen's top beyond this row (a list that stopped
    // loading); the keys still do.
    std::optional<size_t> wheel_stops_at;
};
using VirtualListPtr = std::shared_ptr<VirtualList>;

// Makes list a virtualised list of count rows (more may be set later with show_rows),
// its rectangle cut to visible_rows rows; the list's handlers are set here.
VirtualListPtr make_virtual_list(Desktop& desktop, const NodePtr& list, long row_height, size_t visible_rows,
                                 size_t count, std::function<NodePtr(size_t index, Rect rect)> make_row);
// Sets how many rows the list has and lays the screen out again.
void show_rows(VirtualList& list, size_t count);
// Moves the screen so that this row is at its top, as far as the list goes.
void scroll_to(VirtualList& list, size_t first);

}  // namespace platform::sim
