#include "wechat/family.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/services.h"
#include "platform/text.h"
#include "wechat/helper.h"

namespace wechat {

namespace {

bool matches_text(const std::optional<std::string>& wanted, const std::string& actual) {
    return !wanted || actual == *wanted;
}

// Whether the element is the control by any of the entry's alternatives (the walk does
// not know the instance's language); one whose Name is the open chat's cannot be told
// without a chat, and is passed over.
bool matches(const controls::TaskControl& wanted, const platform::ElementInfo& info) {
    for (const auto& way : controls::alternatives(wanted)) {
        if (way.name && *way.name == controls::chat_name_placeholder) continue;
        if ((way.type == platform::ControlType::Unknown || info.control_type == way.type) && matches_text(way.name, info.name) &&
            matches_text(way.class_name, info.class_name) && matches_text(way.automation_id, info.automation_id))
            return true;
    }
    return false;
}

// The instance's main window: the first of its top-level windows, in Z order, with the
// family's class and title.
std::optional<platform::WindowHandle> main_window_of(const Instance& instance) {
    const auto& family = *instance.family;
    for (const auto& window : platform::services().windows->list()) {
        if (window.owner_pid != instance.pid || window.class_name != family.main_window_class)
            continue;
        if (family.main_window_title && window.title != family.main_window_title) continue;
        return window.handle;
    }
    return std::nullopt;
}

// Counts the descendants of the window's element breadth first, within the bounds, and
// marks the locators that match one of them.
void walk_tree(platform::Automation& automation, const platform::ElementRef& window, TreeCheck& check) {
    struct Pending {
        platform::ElementRef element;
        int depth;
    };
    std::deque<Pending> pending{{window, 0}};
    while (!pending.empty()) {
        const auto [element, depth] = pending.front();
        pending.pop_front();
        if (depth >= tree_check_depth) continue;
        for (auto& child : automation.children_with_info(element)) {
            if (check.descendants >= tree_check_bound) {
                check.bound_reached = true;
                return;
            }
            ++check.descendants;
            for (auto& probe : check.locators)
                if (!probe.found && matches(*probe.locator, child.info)) probe.found = true;
            pending.push_back({std::move(child.element), depth + 1});
        }
    }
}

// The 4.x instances the task entry under way has reported: each gets its line, and
// its tree its walk, once per entry, however often the entry lists the instances (the
// refresh liker does every pass).
struct ReportedInstances {
    std::mutex mutex;
    unsigned long long entry = 0;
    std::set<platform::Pid> pids;
    std::map<platform::Pid, TreeCheck> trees;  // as the entry first found them
};
ReportedInstances& reported_instances() {
    static auto* reported = new ReportedInstances;  // worker threads may use it at exit
    return *reported;
}

// The process id under which "no instance at all" is reported: none has it (0 is the
// system's idle process, never WeChat).
constexpr platform::Pid no_instance_reported = 0;

// What the entry under way has reported; what an earlier entry reported is forgotten.
// Call with the mutex held.
ReportedInstances& reported_in_entry() {
    auto& reported = reported_instances();
    const auto entry = task_entries_claimed();
    if (reported.entry != entry) {
        reported.entry = entry;
        reported.pids.clear();
        reported.trees.clear();
    }
    return reported;
}

// True the first time the entry under way asks for this process.
bool first_report_in_entry(platform::Pid pid) {
    std::lock_guard lock(reported_instances().mutex);
    return reported_in_entry().pids.insert(pid).second;
}

// The instance's tree as the entry under way first found it: walked once per entry,
// however often the entry lists the instances.
TreeCheck tree_in_entry(const Instance& instance) {
    {
        std::lock_guard lock(reported_instances().mutex);
        auto& trees = reported_in_entry().trees;
        if (auto found = trees.find(instance.pid); found != trees.end()) return found->second;
    }
    TreeCheck check = check_tree(instance);  // outside the lock: the walk takes its time
    std::lock_guard lock(reported_instances().mutex);
    return reported_in_entry().trees.emplace(instance.pid, std::move(check)).first->second;
}

std::string version_text(const Instance& instance) {
    return instance.version.empty() ? fmt::format("{} (版本未知)", instance.family->label)
                                    : instance.version;
}

}  // namespace

const controls::Family* family_of_image(std::string_view image_name) {
    const std::string lowered = platform::ascii_lower(image_name);
    for (const auto* family : controls::families)
        if (lowered == family->image) return family;
    return nullptr;
}

const controls::Family* family_of_executable(std::string_view path) {
    const std::string name = platform::ascii_lower(platform::file_name_of(path));
    for (const auto* family : controls::families)
        if (name == platform::ascii_lower(family->executable)) return family;
    return nullptr;
}

std::vector<Instance> list_instances() {
    auto& processes = *platform::services().processes;
    std::vector<Instance> instances;
    for (const auto& process : processes.list()) {
        const auto* family = family_of_image(process.image_name);
        if (!family) continue;
        const auto details = processes.details(process.pid);
        instances.push_back({process.pid, family, process.image_name, details.image_path, details.file_version});
    }
    std::sort(instances.begin(), instances.end(),
              [](const Instance& a, const Instance& b) { return a.pid < b.pid; });
    return instances;
}

std::vector<Instance> workable_instances(bool (*has_steps)(const controls::Family&)) {
    platform::clock().sleep_for(1.0);
    std::vector<Instance> workable;
    const auto running = list_instances();
    for (const auto& instance : running) {
        const auto& family = *instance.family;
        if (!has_steps(family)) {
            if (first_report_in_entry(instance.pid))
                app::p(unsupported_instance_line(instance, check_tree(instance)), "w");
            continue;
        }
        // A 4.x instance's steps need its tree; without it they would click into nothing.
        if (family.main_element_class) {
            const auto check = tree_in_entry(instance);
            if (check.state != TreeState::Exposed) {
                if (first_report_in_entry(instance.pid)) app::p(unreadable_instance_line(instance, check), "w");
                continue;
            }
        }
        workable.push_back(instance);
    }
    // No WeChat at all: said once per entry too, under a process id no instance has.
    if (running.empty() && first_report_in_entry(no_instance_reported)) app::p(no_workable_instance_line, "w");
    return workable;
}

const char* tree_state_name(TreeState state) {
    switch (state) {
        case TreeState::Exposed: return "exposed";
        case TreeState::Blocked: return "blocked";
        case TreeState::NoWindow: return "no_window";
        case TreeState::Unknown: break;
    }
    return "unknown";
}

TreeCheck check_tree(const Instance& instance) {
    TreeCheck check;
    for (const char* key : instance.family->probed_keys)
        check.locators.push_back({&controls::entry(instance.family->id, key), false});
    const auto window = main_window_of(instance);
    if (!window) {
        check.state = TreeState::NoWindow;
        return check;
    }
    auto& automation = *platform::services().automation;
    try {
        const auto element = automation.window_element(*window);
        if (!element) {
            check.failure = "UI Automation gives no element for the main window";
            return check;
        }
        check.element_class = automation.info(element).class_name;
        walk_tree(automation, element, check);
    } catch (const std::exception& failure) {
        check.failure = failure.what();
        return check;
    }
    check.state = check.descendants > 1 ? TreeState::Exposed : TreeState::Blocked;
    return check;
}

const char* const blocked_tree_remedy =
    "微信的界面没有向辅助工具开放: 请先开启读屏软件 (如讲述人, NVDA) 或本程序的读屏开关, "
    "再重新启动并登录微信";

std::string unreadable_instance_line(const Instance& instance, const TreeCheck& check) {
    std::string line = fmt::format("检测到微信 {} (进程 {}), 它的界面现在无法读取, 已跳过", version_text(instance),
                                   instance.pid);
    if (check.state == TreeState::Blocked) line += "; " + std::string(blocked_tree_remedy);
    return line;
}

std::string unsupported_instance_line(const Instance& instance, const TreeCheck& check) {
    std::string line = fmt::format("检测到微信 {} (进程 {}), 本程序的任务暂只支持微信 3.x, 已跳过",
                                   version_text(instance), instance.pid);
    if (check.state == TreeState::Blocked) line += "; " + std::string(blocked_tree_remedy);
    return line;
}

namespace {

std::string tree_text(const TreeCheck& check) {
    switch (check.state) {
        case TreeState::Exposed:
            return fmt::format("tree exposed ({}{} descendants, main window element class \"{}\")",
                               check.bound_reached ? "at least " : "", check.descendants, check.element_class);
        case TreeState::Blocked:
            return fmt::format("tree blocked ({} descendant, main window element class \"{}\"): {}",
                               check.descendants, check.element_class, blocked_tree_remedy);
        case TreeState::NoWindow: return "no main window: 请先登录这个微信";
        case TreeState::Unknown: break;
    }
    return "tree not readable: " + check.failure;
}

std::string locators_text(const TreeCheck& check) {
    std::string text;
    for (const auto& probe : check.locators)
        text += fmt::format("{}{} {}", text.empty() ? "" : ", ", probe.locator->key, probe.found ? "found" : "missing");
    return text;
}

nlohmann::json check_details(const Instance& instance, const TreeCheck& check) {
    nlohmann::json locators = nlohmann::json::object();
    for (const auto& probe : check.locators) locators[probe.locator->key] = probe.found;
    return {{"pid", instance.pid},
            {"family", instance.family->label},
            {"image_name", instance.image_name},
            {"image_path", instance.image_path},
            {"version", instance.version},
            {"tree",
             {{"state", tree_state_name(check.state)},
              {"element_class", check.element_class},
              {"descendants", check.descendants},
              {"bound_reached", check.bound_reached},
              {"failure", check.failure}}},
            {"locators", locators}};
}

}  // namespace

std::vector<InstanceCheck> check_instances() {
    std::vector<InstanceCheck> checks;
    for (auto& instance : list_instances()) {
        InstanceCheck check;
        check.tree = check_tree(instance);
        check.passed = check.tree.state == TreeState::Exposed;
        check.name = fmt::format("WeChat {} automation tree", instance.pid);
        check.summary = fmt::format("WeChat {}, version {}, {}, {}", instance.family->label,
                                    instance.version.empty() ? "unknown" : instance.version,
                                    instance.image_path.empty() ? "image path unknown" : instance.image_path,
                                    tree_text(check.tree));
        if (!check.tree.locators.empty() && check.tree.state == TreeState::Exposed)
            check.summary += "; " + locators_text(check.tree);
        check.details = check_details(instance, check.tree);
        check.instance = std::move(instance);
        checks.push_back(std::move(check));
    }
    return checks;
}

}  // namespace wechat
