#include "wechat/uia.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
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

std::string describe(const platform::Condition& condition) {
    std::string text = platform::control_type_name(condition.control_type);
    if (!condition.any_name) text += " " + condition.name;
    if (condition.class_name) text += " (" + *condition.class_name + ")";
    if (condition.automation_id) text += " [" + *condition.automation_id + "]";
    return text;
}

// A failure of a call on the handle's element, named by what the handle seeks; a call
// that timed out stays a timeout.
[[noreturn]] void fail_gone(const platform::ElementGone& failure, const std::string& description) {
    if (dynamic_cast<const platform::AutomationTimeout*>(&failure))
        throw platform::AutomationTimeout("微信没有及时回答 UI Automation: " + description + " (" + failure.what() + ")");
    throw platform::ElementGone("控件已消失: " + description);
}

// The first descendant of scope, in document order, that passes the test: depth first,
// siblings in order. max_depth 0 walks every level; n walks at most n levels below scope.
// One automation call per element whose children are looked at: the children come with
// their properties in one request, and the match keeps them.
template <typename Test>
std::optional<platform::ChildElement> walk(const platform::ElementRef& scope, const Test& test,
                                           int max_depth, int level = 1) {
    for (const auto& child : automation().children_with_info(scope)) {
        if (test(child.info)) return child;
        if (max_depth == 0 || level < max_depth) {
            if (auto found = walk(child.element, test, max_depth, level + 1)) return found;
        }
    }
    return std::nullopt;
}

// Inputs sent so far (clicks, keys, wheel notches, window activations). WeChat changes
// its windows in answer to input, so properties read before one no longer serve.
std::atomic<std::uint64_t> inputs_sent{0};
void note_input() { ++inputs_sent; }

// Two left clicks at one spot within the system's double-click time are a double-click
// (GetDoubleClickTime: 500 ms unless the user changed it; the spot: SM_CXDOUBLECLK x
// SM_CYDOUBLECLK, 4 x 4 pixels by default). The tasks mean every click as a click of
// its own, so a click at the spot of the one before waits until that time is over.
constexpr double double_click_time = 0.5;
constexpr double click_separation = double_click_time + 0.1;
constexpr long double_click_square = 4;

struct LastClick {
    std::mutex mutex;
    std::optional<double> at;
    long x = 0, y = 0;   // where it landed
    long pointer_x = 0, pointer_y = 0;  // where the pointer was last moved
};
LastClick& last_click() {
    static LastClick last;
    return last;
}

void move_pointer_to(long x, long y) {
    auto& last = last_click();
    {
        std::lock_guard lock(last.mutex);
        last.pointer_x = x;
        last.pointer_y = y;
    }
    input().move_pointer(x, y);
}

// A left click where the pointer stands, never the second half of a double-click.
void single_click() {
    auto& last = last_click();
    auto& clock = platform::clock();
    std::optional<double> wait;
    {
        std::lock_guard lock(last.mutex);
        const bool same_spot = std::labs(last.pointer_x - last.x) <= double_click_square / 2 &&
                               std::labs(last.pointer_y - last.y) <= double_click_square / 2;
        if (last.at && same_spot) {
            const double since = clock.now() - *last.at;
            if (since >= 0 && since < click_separation) wait = click_separation - since;
        }
    }
    if (wait) clock.sleep_for(*wait);
    input().left_click();
    std::lock_guard lock(last.mutex);
    last.at = clock.now();
    last.x = last.pointer_x;
    last.y = last.pointer_y;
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

// What a handle seeks and, once found, the element it keeps with the properties read
// with it. A handle made from a known element has no search; a located one finds its
// element through a function of its own (a window by its system handle). Copies of a
// Control share one State.
struct Control::State {
    platform::Condition condition;
    int search_depth = 0;
    // A table entry's further alternatives that hold, tried after condition in order,
    // each with its depth and its place in the entry; matched: the place of the one that
    // found the element.
    struct Way {
        platform::Condition condition;
        int search_depth = 0;
        size_t place = 0;
    };
    std::vector<Way> further;
    size_t first_place = 0;
    std::optional<size_t> matched;
    std::shared_ptr<State> scope;  // null: below the desktop root
    bool searched = true;          // false for handles on known elements
    std::function<platform::ElementRef()> locate;
    std::string located_description;

    std::mutex mutex;
    platform::ElementRef element;
    std::optional<platform::ElementInfo> properties;  // as last read
    // The properties came with the element and no read has used them; inputs_sent then.
    bool unread = false;
    std::uint64_t read_at_input = 0;

    std::string description() const {
        if (locate) return located_description;
        if (!searched) return "element";
        return describe(condition);
    }

    platform::ElementRef known() {
        std::lock_guard lock(mutex);
        return element;
    }

    void remember(const platform::ElementInfo& info, bool came_with_element) {
        std::lock_guard lock(mutex);
        properties = info;
        unread = came_with_element;
        read_at_input = inputs_sent;
    }
    // The properties that came with the element, for the first read after it was found;
    // nothing once a read has used them or an input has been sent since.
    std::optional<platform::ElementInfo> take_unread() {
        std::lock_guard lock(mutex);
        if (!unread) return std::nullopt;
        unread = false;
        if (read_at_input != inputs_sent) return std::nullopt;
        return properties;
    }
    void drop_unread() {
        std::lock_guard lock(mutex);
        unread = false;
    }
    // Whether the last search attempt failed because WeChat did not answer in time.
    bool last_timed_out = false;
    bool timed_out_last() {
        std::lock_guard lock(mutex);
        return last_timed_out;
    }

    std::optional<platform::ElementInfo> last_read() {
        std::lock_guard lock(mutex);
        return properties;
    }

    // One search attempt, the scope's own pending search included. Returns the element,
    // or null with *missing set to the handle that was not found (this one or a scope).
    platform::ElementRef try_once(const State** missing) {
        if (auto found = known()) return found;
        std::optional<platform::ChildElement> found;
        bool timed_out = false;
        try {
            found = search_once(missing);
        } catch (const platform::AutomationTimeout&) {
            timed_out = true;  // WeChat did not answer in time: maybe there, not found this time
        } catch (const std::exception&) {
            // The scope, or part of the tree being walked, left it meanwhile: not found
            // this time.
        }
        if (!found) {
            if (!*missing) *missing = this;
            std::lock_guard lock(mutex);
            last_timed_out = timed_out;
            return nullptr;
        }
        std::lock_guard lock(mutex);
        if (!element) {
            matched = found_place;
            element = found->element;
            if (!locate) {
                properties = found->info;
                unread = true;
                read_at_input = inputs_sent;
            }
        }
        return element;
    }

    size_t found_place = 0;  // of the last search_once that found something

    std::optional<platform::ChildElement> search_once(const State** missing) {
        if (locate) {
            auto located = locate();
            if (!located) return std::nullopt;
            return platform::ChildElement{located, {}};
        }
        platform::ElementRef scope_element;
        if (scope) {
            scope_element = scope->try_once(missing);
            if (!scope_element) return std::nullopt;
        } else {
            scope_element = automation().root();
        }
        if (auto found = search_below(scope_element, condition, search_depth)) {
            found_place = first_place;
            return found;
        }
        for (const auto& way : further) {
            if (auto found = search_below(scope_element, way.condition, way.search_depth)) {
                found_place = way.place;
                return found;
            }
        }
        return std::nullopt;
    }

    static std::optional<platform::ChildElement> search_below(const platform::ElementRef& scope_element,
                                                              const platform::Condition& wanted, int depth) {
        if (depth == 0 && automation().has_native_find())
            return automation().find_first_with_info(scope_element, wanted);
        return walk(scope_element, [&](const platform::ElementInfo& info) { return wanted.matches(info); }, depth);
    }

    // Searches until found or the lookup budget has passed: at least once.
    platform::ElementRef resolve() {
        if (auto found = known()) return found;
        auto& clock = platform::clock();
        const double deadline = clock.now() + lookup_budget();
        for (;;) {
            const State* missing = nullptr;
            if (auto found = try_once(&missing)) return found;
            if (clock.now() >= deadline) {
                if (timed_out_last())
                    throw platform::AutomationTimeout("查找控件超时 (微信没有及时回答 UI Automation): " +
                                                      missing->description());
                throw std::runtime_error("找不到控件: " + missing->description());
            }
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
platform::Condition condition_of(const controls::Alternative& wanted) {
    platform::Condition condition;
    condition.control_type = wanted.type;
    condition.name = wanted.name.value_or("");
    condition.any_name = !wanted.name;
    condition.class_name = wanted.class_name;
    condition.automation_id = wanted.automation_id;
    return condition;
}

int depth_of(const controls::Alternative& wanted, int default_depth) {
    return std::max(wanted.search_depth > 0 ? wanted.search_depth : default_depth, 0);
}
}  // namespace

// The entry's alternatives that hold for the current variant, in order; an entry none of
// whose alternatives holds is sought by its first, so that it fails by a name.
Control::Control(const controls::TaskControl& wanted, int default_depth) : state_(std::make_shared<State>()) {
    auto holding = controls::alternatives_for(wanted, controls::current_variant());
    if (holding.empty()) holding.emplace_back(0, static_cast<const controls::Alternative&>(wanted));
    state_->condition = condition_of(holding.front().second);
    state_->search_depth = depth_of(holding.front().second, default_depth);
    state_->first_place = holding.front().first;
    for (size_t i = 1; i < holding.size(); ++i)
        state_->further.push_back(
            {condition_of(holding[i].second), depth_of(holding[i].second, default_depth), holding[i].first});
}

std::optional<size_t> Control::matched_alternative() const {
    std::lock_guard lock(state_->mutex);
    return state_->matched;
}

Control Control::find(const controls::TaskControl& wanted, int default_depth) const {
    Control below(wanted, default_depth);
    below.state_->scope = state_;
    return below;
}

Control Control::of(platform::ElementRef element) {
    if (!element) throw std::invalid_argument("a handle needs an element");
    auto state = std::make_shared<State>();
    state->searched = false;
    state->element = std::move(element);
    return Control(std::move(state));
}

Control Control::of(const platform::ChildElement& found) {
    Control control = of(found.element);
    control.state_->remember(found.info, true);
    return control;
}

Control Control::located(std::function<platform::ElementRef()> locate, std::string description) {
    auto state = std::make_shared<State>();
    state->locate = std::move(locate);
    state->located_description = std::move(description);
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
        // The properties read here serve the next read, as a search's would.
        try {
            state_->remember(automation().info(kept), true);
            return true;
        } catch (const std::exception&) {
            // Gone, or the server did not answer in time.
            state_->drop_unread();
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

bool Control::timed_out() const { return state_->timed_out_last(); }

const platform::ElementRef& Control::element() const {
    state_->resolve();
    return state_->element;  // set once, never changed afterwards
}

platform::ElementInfo Control::info() const {
    const auto& e = element();
    if (auto unread = state_->take_unread()) return *unread;
    try {
        auto read = automation().info(e);
        state_->remember(read, false);
        return read;
    } catch (const platform::ElementGone& failure) {
        fail_gone(failure, description());
    }
}

platform::ElementInfo Control::cached_info() const {
    element();
    if (auto kept = state_->last_read()) return *kept;
    return info();
}

std::string Control::name() const { return info().name; }
Rect Control::rect() const { return info().rect; }
bool Control::offscreen() const { return info().offscreen; }
ControlType Control::control_type() const { return info().control_type; }

void Control::click() const {
    const Rect r = rect();
    note_input();
    move_pointer_to(r.center_x(), r.center_y());
    single_click();
}

namespace {
// Navigation from a handle's element, with a gone element named in the failure.
template <typename Step>
auto navigate(const Control& from, Step step) {
    const auto& e = from.element();
    try {
        return step(e);
    } catch (const platform::ElementGone& failure) {
        fail_gone(failure, from.description());
    }
}

std::optional<Control> maybe_with_info(const std::optional<platform::ChildElement>& reached) {
    if (!reached) return std::nullopt;
    return Control::of(*reached);
}
}  // namespace

std::vector<Control> Control::children() const {
    std::vector<Control> result;
    const auto& e = element();
    std::vector<platform::ChildElement> children;
    try {
        children = automation().children_with_info(e);
    } catch (const platform::ElementGone& failure) {
        fail_gone(failure, description());
    }
    for (const auto& child : children) result.push_back(Control::of(child));
    return result;
}

Control Control::child(size_t index) const {
    auto all = children();
    if (index >= all.size())
        throw std::out_of_range("子元素序号超出范围: " + std::to_string(index) + " (" + description() + ")");
    return all[index];
}

// The steps bring the properties of the element reached with them, for its first read.
std::optional<Control> Control::parent() const {
    return maybe_with_info(navigate(*this, [](const auto& e) { return automation().parent_with_info(e); }));
}

std::optional<Control> Control::next_sibling() const {
    return maybe_with_info(navigate(*this, [](const auto& e) { return automation().next_sibling_with_info(e); }));
}

std::optional<Control> Control::previous_sibling() const {
    return maybe_with_info(
        navigate(*this, [](const auto& e) { return automation().previous_sibling_with_info(e); }));
}

void Control::activate() const {
    note_input();
    navigate(*this, [](const auto& e) {
        automation().activate_window(e);
        return e;
    });
}

void Control::maximize() const {
    note_input();
    navigate(*this, [](const auto& e) {
        automation().maximize_window(e);
        return e;
    });
}

std::string Control::description() const { return state_->description(); }

Control focused() { return Control::of(automation().focused_with_info()); }

void pointer_click() {
    note_input();
    single_click();
}

void press(Key key) {
    note_input();
    input().press(key);
}

void wheel_down(int notches) {
    note_input();
    input().wheel(-notches);
}

void wheel_up(int notches) {
    note_input();
    input().wheel(notches);
}

void set_clipboard(const std::string& text) { platform::services().clipboard->set_text(text); }

std::string clipboard_text() { return platform::services().clipboard->text().value_or(""); }

std::optional<Point> offset_point(const Rect& anchor, const controls::Offset& offset, double scale,
                                  const Rect& within) {
    using controls::Corner;
    const bool right = offset.corner == Corner::TopRight || offset.corner == Corner::BottomRight;
    const bool bottom = offset.corner == Corner::BottomLeft || offset.corner == Corner::BottomRight;
    const Point point{(right ? anchor.right : anchor.left) + std::lround(offset.dx * scale),
                      (bottom ? anchor.bottom : anchor.top) + std::lround(offset.dy * scale)};
    if (!within.contains(point.x, point.y)) return std::nullopt;
    return point;
}

void click_offset(const Control& anchor, const controls::TaskControl& entry, double scale, const Rect& within) {
    if (!entry.offset) throw std::logic_error("the control table entry " + entry.key + " has no offset");
    const Rect from = anchor.rect();
    const auto point = offset_point(from, *entry.offset, scale, within);
    if (!point)
        throw std::runtime_error("控件 " + entry.key + " 的位置在窗口之外: 锚点 " + anchor.description() + " [" +
                                 std::to_string(from.left) + ", " + std::to_string(from.top) + ", " +
                                 std::to_string(from.right) + ", " + std::to_string(from.bottom) + "], 缩放 " +
                                 std::to_string(scale));
    note_input();
    move_pointer_to(point->x, point->y);
    single_click();
}

std::optional<Control> search(const std::function<bool(const std::string& name, ControlType type)>& test) {
    auto found = walk(
        automation().root(),
        [&](const platform::ElementInfo& info) { return test(info.name, info.control_type); }, 0);
    if (!found) return std::nullopt;
    return Control::of(*found);
}

}  // namespace wechat::uia
