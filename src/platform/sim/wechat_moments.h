// The layout of the simulated Moments window, for the model and for tests that need a
// post at an exact place (a comment button at the top edge, one at the window's bottom).
//
// The window shows a title strip, then the List "朋友圈" down to its bottom. Posts are
// stacked newest first; a post is as tall as its text needs, and its comment button
// sits in its bottom right corner. Down scrolls the list a fixed step, each wheel notch
// a smaller one. Posts within `overscan` pixels of the visible part stay in the tree.
#pragma once

#include <cstddef>
#include <string>

#include "platform/automation.h"

namespace platform::sim::moments {

// Where the window opens before it is maximised.
inline constexpr Rect initial_rect{560, 40, 1160, 1040};
inline constexpr long title_height = 70;  // the list starts this far below the window's top

inline constexpr long post_margin = 20;  // left and right of each post, inside the list
inline constexpr long post_base_height = 200;
inline constexpr long line_height = 20;
inline constexpr std::size_t chars_per_line = 20;

// The comment button: its right edge this far in from the post's, its bottom this far
// above the post's.
inline constexpr long button_width = 40;
inline constexpr long button_height = 30;
inline constexpr long button_right_inset = 40;
inline constexpr long button_bottom_inset = 10;

inline constexpr long down_scroll = 120;  // pixels one Down key press scrolls
// One wheel notch scrolls three lines (SPI_GETWHEELSCROLLLINES defaults to 3) of 19
// pixels: steps that do not divide the posts' heights, so a comment button can come to
// rest partly under the title strip.
inline constexpr long notch_scroll = 57;
inline constexpr long overscan = 120;

// Lines of a post's text: its characters (not bytes) over chars_per_line, at least one.
long text_lines(const std::string& text);
// A post's height on screen.
long post_height(const std::string& text);

}  // namespace platform::sim::moments
