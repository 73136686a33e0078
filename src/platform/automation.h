// Raw UI automation primitives. The vocabulary the tasks use (lazy handles, waits,
// clicks through the pointer) is written once on top of this in wechat/uia.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A top-level window's system handle (HWND); platform/windows.h names it too.
using WindowHandle = std::uint64_t;

enum class ControlType {
    Unknown,
    Window,
    Pane,
    Button,
    Text,
    Edit,
    List,
    ListItem,
    Group,
    Image,
    Document,
    Menu,
    MenuItem,
    Custom,
    ToolBar,
};

const char* control_type_name(ControlType type);

// Screen pixels, y growing downwards.
struct Rect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
    long center_x() const { return (left + right) / 2; }
    long center_y() const { return (top + bottom) / 2; }
    bool contains(long x, long y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

// The properties read together, in one request to the automation server.
struct ElementInfo {
    ControlType control_type = ControlType::Unknown;
    std::string name;
    std::string class_name;
    Rect rect;
    bool offscreen = false;
    // Empty where the backend does not read it or the element has none.
    std::string automation_id;
    // The element's RuntimeId as text: the same for one element while it lives, never
    // given to another while it does (a virtualised list's row that scrolls out and back
    // comes with a new one). Empty where the backend does not read it.
    std::string runtime_id;
};

// A backend's element; only the backend that made it looks inside.
class NativeElement {
public:
    virtual ~NativeElement() = default;
};
using ElementRef = std::shared_ptr<NativeElement>;

// An element with its properties, as one request returns them (a child of a batched
// children request, a search's match, the focused element).
struct ChildElement {
    ElementRef element;
    ElementInfo info;
};

// An element that has left the tree since it was found. An ordinary failure.
class ElementGone : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a search looks for. The type and the Name are compared unless the condition
// leaves them open (an Unknown type, any_name); the class and the AutomationId only when
// given.
// A call the element's provider did not answer in time (UI Automation: UIA_E_TIMEOUT
// once the connection or transaction timeout has passed, or no answer within the
// backend's own bound). The element may well be there: it is out of reach for now.
class AutomationTimeout : public ElementGone {
public:
    using ElementGone::ElementGone;
};

struct Condition {
    Condition() = default;
    Condition(ControlType type, std::string exact_name, std::optional<std::string> exact_class = std::nullopt)
        : control_type(type), name(std::move(exact_name)), class_name(std::move(exact_class)) {}

    ControlType control_type = ControlType::Unknown;
    std::string name;
    std::optional<std::string> class_name;
    std::optional<std::string> automation_id;
    bool any_name = false;
    bool matches(const ElementInfo& info) const {
        return (control_type == ControlType::Unknown || info.control_type == control_type) &&
               (any_name || info.name == name) && (!class_name || info.class_name == *class_name) &&
               (!automation_id || info.automation_id == *automation_id);
    }
};

// Every call is one call into the automation server (counted by the simulated backend).
// Navigation returns nullptr where there is no such element. A call on an element that
// has gone throws ElementGone.
class Automation {
public:
    virtual ~Automation() = default;
    // The desktop root. A backend asks the server for it once and keeps it: the root
    // never changes while the server lives, so asking again costs no call.
    virtual ElementRef root() = 0;
    virtual ElementRef parent(const ElementRef& element) = 0;
    virtual ElementRef first_child(const ElementRef& element) = 0;
    virtual ElementRef next_sibling(const ElementRef& element) = 0;
    virtual ElementRef previous_sibling(const ElementRef& element) = 0;
    virtual ElementInfo info(const ElementRef& element) = 0;
    // The text an element holds as its value, as an edit field shows what was typed into
    // it (UI Automation: UIA_ValueValuePropertyId, the Value pattern's value); nothing
    // when the element has no value. Backends that cannot read values return nothing.
    virtual std::optional<std::string> value(const ElementRef& element) {
        (void)element;
        return std::nullopt;
    }
    virtual ElementRef focused() = 0;
    // Brings a top-level window element to the front and makes it active; maximises it.
    virtual void activate_window(const ElementRef& window) = 0;
    virtual void maximize_window(const ElementRef& window) = 0;

    // The direct children of element, in order, each with its properties. Backends whose
    // server answers this in one request (UI Automation: FindAll over the children with a
    // cache request for the properties) override it; the default asks child by child.
    virtual std::vector<ChildElement> children_with_info(const ElementRef& element) {
        std::vector<ChildElement> children;
        for (auto child = first_child(element); child; child = next_sibling(child))
            children.push_back({child, info(child)});
        return children;
    }

    // A search of the server's own: the first descendant of scope (document order,
    // depth first) that matches, in one call. Backends without one return false from
    // has_native_find and the caller walks the tree.
    virtual bool has_native_find() const { return false; }
    virtual ElementRef find_first(const ElementRef& scope, const Condition& condition) {
        (void)scope;
        (void)condition;
        return nullptr;
    }
    // The same search with the match's properties in the same request (UI Automation:
    // IUIAutomationElement::FindFirstBuildCache). The default asks for them after it.
    virtual std::optional<ChildElement> find_first_with_info(const ElementRef& scope,
                                                             const Condition& condition) {
        auto found = find_first(scope, condition);
        if (!found) return std::nullopt;
        return ChildElement{found, info(found)};
    }

    // A step through the tree with the element reached and its properties in one request
    // (UI Automation: IUIAutomationTreeWalker::GetParentElementBuildCache,
    // GetNextSiblingElementBuildCache, GetPreviousSiblingElementBuildCache with the
    // backend's cache request). Nothing where the step reaches no element. The default
    // asks for the properties after the step.
    virtual std::optional<ChildElement> parent_with_info(const ElementRef& element) {
        return with_info(parent(element));
    }
    virtual std::optional<ChildElement> next_sibling_with_info(const ElementRef& element) {
        return with_info(next_sibling(element));
    }
    virtual std::optional<ChildElement> previous_sibling_with_info(const ElementRef& element) {
        return with_info(previous_sibling(element));
    }

    // The focused element with its properties in one request (UI Automation:
    // IUIAutomation::GetFocusedElementBuildCache). The default asks for them after it.
    virtual ChildElement focused_with_info() {
        auto element = focused();
        return {element, info(element)};
    }

protected:
    std::optional<ChildElement> with_info(ElementRef element) {
        if (!element) return std::nullopt;
        auto properties = info(element);
        return ChildElement{std::move(element), std::move(properties)};
    }

public:

    // The element of a top-level window, from its system handle (UI Automation:
    // IUIAutomation::ElementFromHandle); null when the window is gone. Backends that
    // cannot map handles to elements return false from has_window_elements, and callers
    // then search from the desktop root.
    virtual bool has_window_elements() const { return false; }
    virtual ElementRef window_element(WindowHandle window) {
        (void)window;
        return nullptr;
    }
};

}  // namespace platform
