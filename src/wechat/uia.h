// The UI automation vocabulary of the tasks, written once over the platform's
// Automation, Input, Clipboard and Clock.
//
// A Control is a lazy handle: made at once, it searches for its element at its first
// use, within the lookup budget, and then keeps the element it found. Copies share the
// search and its result. A lookup that finds nothing within the budget is an ordinary
// failure (std::runtime_error) that names the control type and Name sought.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/input.h"
#include "wechat/controls.h"

namespace wechat::uia {

using platform::ControlType;
using platform::Key;
using platform::Rect;

// The time a handle's first use may search, set once at start-up (0.01 s).
void set_lookup_budget(double seconds);
double lookup_budget();

class Control {
public:
    // A handle on the first element below the desktop root, in document order (depth
    // first, siblings in order), that has this control type and exact Name (and, when
    // given, exact class name). search_depth 0 searches every level; n searches at most
    // n levels below the scope.
    Control(ControlType type, std::string name, std::optional<std::string> class_name = {},
            int search_depth = 0);
    // The same for a control of the WeChat table (its type, Name, class and AutomationId
    // as far as the entry gives them): each search tries the entry's alternatives that
    // hold for the current variant, in order; default_depth bounds one without a depth.
    explicit Control(const controls::TaskControl& wanted, int default_depth = 0);
    // A handle on an element that is already known.
    static Control of(platform::ElementRef element);
    // The same with the properties read with it, which serve its first read.
    static Control of(const platform::ChildElement& found);
    // A handle whose element is found by locate (null: not there yet), at its first use
    // and within the lookup budget like a search; description names it in failures.
    static Control located(std::function<platform::ElementRef()> locate, std::string description);

    // A handle below this one's element (resolving this one first).
    Control find(ControlType type, std::string name, std::optional<std::string> class_name = {},
                 int search_depth = 0) const;
    Control find(const controls::TaskControl& wanted, int default_depth = 0) const;

    // Searches at least once, then until found or the wait has passed; never fails
    // (false also when the element it is sought below is missing). No wait given: one
    // search. When found, the handle is resolved.
    bool exists(std::optional<double> wait_seconds = std::nullopt) const;
    // Whether the handle's last search failed because WeChat did not answer UI
    // Automation in time (the control may be there): a timeout, not a missing control.
    bool timed_out() const;

    // Every operation below resolves the handle first. The properties come with the
    // element from the search, the walk or the children request that found it (or the
    // exists test that last saw it), and serve the first read after it unless an input
    // (click, key, wheel, window activation) was sent meanwhile; every other read asks
    // the server again, in one request, so that an element that has gone fails its
    // handle and one that moved tells where it is now.
    const platform::ElementRef& element() const;
    platform::ElementInfo info() const;
    // The properties as last read (the ones that came with the element included),
    // without asking the server: for what the caller needs as it was then, the Name
    // of an element that may go meanwhile or a rectangle just found.
    platform::ElementInfo cached_info() const;
    std::string name() const;
    Rect rect() const;
    bool offscreen() const;
    ControlType control_type() const;

    // Moves the pointer to the element's centre and left-clicks there; the pointer stays.
    // A click at the spot of the click before comes only once the system's double-click
    // time has passed, so that it is never taken for a double-click.
    void click() const;

    std::vector<Control> children() const;
    // The index-th child; an ordinary failure past the end.
    Control child(size_t index) const;
    std::optional<Control> parent() const;
    std::optional<Control> next_sibling() const;
    std::optional<Control> previous_sibling() const;

    void activate() const;  // a Window: to the front and active
    void maximize() const;  // a Window: maximised

    // Of a handle on a table entry, once found: the place in the entry of the
    // alternative that found it (0: the first).
    std::optional<size_t> matched_alternative() const;

    // What the handle seeks, for failure texts: "Button 朋友圈".
    std::string description() const;

private:
    struct State;
    explicit Control(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// The element that has the keyboard focus, resolved.
Control focused();
// A left click where the pointer is (kept apart from the click before as click() is).
void pointer_click();
void press(Key key);
// Wheel notches under the pointer.
void wheel_down(int notches);
void wheel_up(int notches);
void set_clipboard(const std::string& text);
std::string clipboard_text();  // empty when the clipboard holds no text

// --- controls that are not in the tree ---

struct Point {
    long x = 0;
    long y = 0;
    bool operator==(const Point&) const = default;
};

// Where an offset entry points: the offset's corner of the anchor's rectangle plus the
// offset, scaled from 96 DPI by scale (the window's DPI / 96) and rounded to the nearest
// pixel. Nothing when that point is not inside within (the window it is measured in).
std::optional<Point> offset_point(const Rect& anchor, const controls::Offset& offset, double scale,
                                  const Rect& within);
// Clicks the point that the entry's offset gives from the anchor's rectangle (as read
// now), scaled and checked as offset_point does. A point outside within is an ordinary
// failure and nothing is clicked: a click there would land on something else.
void click_offset(const Control& anchor, const controls::TaskControl& entry, double scale, const Rect& within);

// One walk under the desktop root, no wait: the first element whose Name and control
// type pass the test, or nothing.
std::optional<Control> search(const std::function<bool(const std::string& name, ControlType type)>& test);

}  // namespace wechat::uia
