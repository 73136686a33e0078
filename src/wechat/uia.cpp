#include "wechat/uia.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "platform/services.h"

namespace wechat::uia {

namespace {

std::atomic<double> budget_seconds{0.01};

// Time between two searches while a lookup or an exists test waits. Each search is a
// walk (or one native call) into the automation server, so polling faster only loads
// the server without finding the element sooner.
constexpr double poll_interval = 0.01;

platform::Automation& automation() { return *platform::services().automation; }
platform::Input& input() { return *platform::services().input; }

std::string describe(ControlType type, const std::string& name,
                     const std::optional<std::string>& class_name) {
    std::string text = std::string(platform::control_type_name(type)) + " " + name;
    if (class_name) text += " (" + *class_name + ")";
    return text;
}

// The first descendant of scope, in document order, that passes the test: depth first,
// siblings in order. max_depth 0 walks every level; n walks at most n levels below scope.
// One automation call per element whose children are looked at: the children come with
// their properties in one request.
template <typename Test>
platform::ElementRef walk(const platform::ElementRef& scope, const Test& test, int max_depth,
                          int level = 1) {
    for (const auto& child : automation().children_with_info(scope)) {
        if (test(child.info)) return child.element;
        if (max_depth == 0 || level < max_depth) {
            if (auto found = walk(child.element, test, max_depth, level + 1)) return found;
        }
    }
    return nullptr;
}

// Two sleeps never overshoot the deadline the caller waits for.
void sleep_towards(double deadline) {
    auto& clock = platform::clock();
    clock.sleep_for(std::min(poll_interval, deadline - clock.now()));
}

}  // namespace

void set_lookup_budget(double seconds) {
    if (!(seconds >= 0)) throw std::invalid_argument("the lookup budget must be zero or more seconds");
    budget_seconds = seconds;
}

double lookup_budget() { return budget_seconds; }

// What a handle seeks and, once found, the element it keeps. A handle made from a
// known element has no search. Copies of a Control share one State.
struct Control::State {
    platform::Condition condition;
    int search_depth = 0;
    std::shared_ptr<State> scope;  // null: below the desktop root
    bool searched = true;          // false for handles on known elements

    std::mutex mutex;
    platform::ElementRef element;

    std::string description() const {
        if (!searched) return "element";
        return describe(condition.control_type, condition.name, condition.class_name);
    }

    platform::ElementRef known() {
        std::lock_guard lock(mutex);
        return element;
    }

    // One search attempt, the scope's own pending search included. Returns the element,
    // or null with *missing set to the handle that was not found (this one or a scope).
    platform::ElementRef try_once(const State** missing) {
        if (auto found = known()) return found;
        platform::ElementRef scope_element;
        if (scope) {
            scope_element = scope->try_once(missing);
            if (!scope_element) return nullptr;
        } else {
            scope_element = automation().root();
        }
        platform::ElementRef found;
        try {
            found = search_below(scope_element);
        } catch (const platform::ElementGone&) {
            // The scope, or part of the tree being walked, left it meanwhile: not found
            // this time.
        }
        if (!found) {
            *missing = this;
            return nullptr;
        }
        std::lock_guard lock(mutex);
        if (!element) element = found;
        return element;
    }

    platform::ElementRef search_below(const platform::ElementRef& scope_element) const {
        if (search_depth == 0 && automation().has_native_find())
            return automation().find_first(scope_element, condition);
        return walk(scope_element, [&](const platform::ElementInfo& info) { return condition.matches(info); },
                    search_depth);
    }

    // Searches until found or the lookup budget has passed: at least once.
    platform::ElementRef resolve() {
        if (auto found = known()) return found;
        auto& clock = platform::clock();
        const double deadline = clock.now() + lookup_budget();
        for (;;) {
            const State* missing = this;
            if (auto found = try_once(&missing)) return found;
            if (clock.now() >= deadline)
                throw std::runtime_error("找不到控件: " + missing->description());
            sleep_towards(deadline);
        }
    }
};

Control::Control(std::shared_ptr<State> state) : state_(std::move(state)) {}

Control::Control(ControlType type, std::string name, std::optional<std::string> class_name,
                 int search_depth)
    : state_(std::make_shared<State>()) {
    state_->condition = {type, std::move(name), std::move(class_name)};
    state_->search_depth = std::max(search_depth, 0);
}

namespace {
std::optional<std::string> class_of(const controls::ControlSpec& spec) {
    if (!spec.class_name) return std::nullopt;
    return std::string(spec.class_name);
}
}  // namespace

Control::Control(const controls::ControlSpec& spec)
    : Control(spec.type, spec.name, class_of(spec), spec.search_depth) {}

Control Control::find(const controls::ControlSpec& spec) const {
    return find(spec.type, spec.name, class_of(spec), spec.search_depth);
}

Control Control::of(platform::ElementRef element) {
    if (!element) throw std::invalid_argument("a handle needs an element");
    auto state = std::make_shared<State>();
    state->searched = false;
    state->element = std::move(element);
    return Control(std::move(state));
}

Control Control::find(ControlType type, std::string name, std::optional<std::string> class_name,
                      int search_depth) const {
    Control below(type, std::move(name), std::move(class_name), search_depth);
    below.state_->scope = state_;
    return below;
}

bool Control::exists(std::optional<double> wait_seconds) const {
    if (auto kept = state_->known()) {
        // A resolved handle keeps its element: it exists while that element is there.
        try {
            automation().info(kept);
            return true;
        } catch (const platform::ElementGone&) {
            return false;
        }
    }
    auto& clock = platform::clock();
    const double deadline = clock.now() + std::max(wait_seconds.value_or(0.0), 0.0);
    for (;;) {
        const State* missing = nullptr;
        if (state_->try_once(&missing)) return true;
        if (clock.now() >= deadline) return false;
        sleep_towards(deadline);
    }
}

const platform::ElementRef& Control::element() const {
    state_->resolve();
    return state_->element;  // set once, never changed afterwards
}

platform::ElementInfo Control::info() const {
    const auto& e = element();
    try {
        return automation().info(e);
    } catch (const platform::ElementGone&) {
        throw platform::ElementGone("控件已消失: " + description());
    }
}

std::string Control::name() const { return info().name; }
Rect Control::rect() const { return info().rect; }
bool Control::offscreen() const { return info().offscreen; }
ControlType Control::control_type() const { return info().control_type; }

void Control::click() const {
    const Rect r = rect();
    input().move_pointer(r.center_x(), r.center_y());
    input().left_click();
}

namespace {
// Navigation from a handle's element, with a gone element named in the failure.
template <typename Step>
platform::ElementRef navigate(const Control& from, Step step) {
    const auto& e = from.element();
    try {
        return step(e);
    } catch (const platform::ElementGone&) {
        throw platform::ElementGone("控件已消失: " + from.description());
    }
}

std::optional<Control> maybe(platform::ElementRef element) {
    if (!element) return std::nullopt;
    return Control::of(std::move(element));
}
}  // namespace

std::vector<Control> Control::children() const {
    std::vector<Control> result;
    auto child = navigate(*this, [](const auto& e) { return automation().first_child(e); });
    for (; child; child = automation().next_sibling(child)) result.push_back(Control::of(child));
    return result;
}

Control Control::child(size_t index) const {
    auto child = navigate(*this, [](const auto& e) { return automation().first_child(e); });
    for (size_t i = 0; child && i < index; ++i) child = automation().next_sibling(child);
    if (!child)
        throw std::out_of_range("子元素序号超出范围: " + std::to_string(index) + " (" + description() + ")");
    return Control::of(child);
}

std::optional<Control> Control::parent() const {
    return maybe(navigate(*this, [](const auto& e) { return automation().parent(e); }));
}

std::optional<Control> Control::next_sibling() const {
    return maybe(navigate(*this, [](const auto& e) { return automation().next_sibling(e); }));
}

std::optional<Control> Control::previous_sibling() const {
    return maybe(navigate(*this, [](const auto& e) { return automation().previous_sibling(e); }));
}

void Control::activate() const {
    navigate(*this, [](const auto& e) {
        automation().activate_window(e);
        return e;
    });
}

void Control::maximize() const {
    navigate(*this, [](const auto& e) {
        automation().maximize_window(e);
        return e;
    });
}

std::string Control::description() const { return state_->description(); }

Control focused() { return Control::of(automation().focused()); }

void pointer_click() { input().left_click(); }

void press(Key key) { input().press(key); }

void wheel_down(int notches) { input().wheel(-notches); }

void wheel_up(int notches) { input().wheel(notches); }

void set_clipboard(const std::string& text) { platform::services().clipboard->set_text(text); }

std::string clipboard_text() { return platform::services().clipboard->text().value_or(""); }

std::optional<Control> search(const std::function<bool(const std::string& name, ControlType type)>& test) {
    auto found = walk(
        automation().root(),
        [&](const platform::ElementInfo& info) { return test(info.name, info.control_type); }, 0);
    return maybe(std::move(found));
}

}  // namespace wechat::uia
