// Which WeChat runs: the instances of both families (3.x WeChat.exe, 4.x Weixin.exe)
// with their executables' versions, and whether a 4.x instance lets UI Automation see
// its controls. A task works on the instances of a family it has steps for
// (wechat/steps.h) whose tree is not blocked; of any other it says so and goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/processes.h"
#include "platform/windows.h"
#include "wechat/controls.h"

namespace wechat {

struct Instance {
    platform::Pid pid = 0;
    const controls::Family* family = nullptr;
    std::string image_name;
    std::string image_path;  // empty when the system does not tell
    std::string version;     // the executable's file version; empty when not known
};

// The family whose instances carry this image name (any letter case); null for any
// other process, the families' helper processes included.
const controls::Family* family_of_image(std::string_view image_name);
// The family whose executable a path names by its file name (WeChat.exe, Weixin.exe,
// any letter case); null for any other file. Multi-open starts only these.
const controls::Family* family_of_executable(std::string_view path);

// Every running instance of either family, in ascending order of process id. No pause.
std::vector<Instance> list_instances();

// The instances a task works on, in ascending pid order, after a 1 second pause: those
// of a family the task has steps for (has_steps). Before it is returned, each other
// instance gets one status line of kind "w" (unsupported_instance_line) that names its
// version and what the user can do, once per task entry (its tree is walked for it
// then, and not again in that entry); an instance of such a family whose automation tree
// cannot be read gets unreadable_instance_line instead, once per entry too. When no instance of
// either family runs, the entry gets no_workable_instance_line once, as a "w" line.
std::vector<Instance> workable_instances(bool (*has_steps)(const controls::Family&));
inline constexpr const char* no_workable_instance_line = "未找到已登录的微信，请先打开并登录微信";

// --- the accessibility check ---

enum class TreeState {
    Exposed,   // the main window's element has more than one descendant
    Blocked,   // one child and nothing below it: WeChat shows UI Automation nothing
    NoWindow,  // no main window (not running any more, or not signed in)
    Unknown,   // the automation backend could not look (the failure says why)
};
const char* tree_state_name(TreeState state);

struct LocatorProbe {
    const controls::TaskControl* locator = nullptr;
    bool found = false;
};

struct TreeCheck {
    TreeState state = TreeState::Unknown;
    std::string element_class;  // the main window element's class name
    int descendants = 0;        // counted up to tree_check_bound
    bool bound_reached = false;
    std::vector<LocatorProbe> locators;  // the family's locators, in table order
    std::string failure;
};

// The walk stops after this many descendants or this many levels: enough to tell an
// exposed tree and to find the locators near the top, cheap on any tree.
inline constexpr int tree_check_bound = 1000;
inline constexpr int tree_check_depth = 12;

// Looks at the instance's main window (the family's class and title, first in Z order)
// through UI Automation without clicking anything. Never throws.
TreeCheck check_tree(const Instance& instance);

// What a user of a blocked 4.x tree can do, in one sentence.
extern const char* const blocked_tree_remedy;
// The status line a task writes for a 4.x instance it leaves alone.
std::string unsupported_instance_line(const Instance& instance, const TreeCheck& check);
// The status line a task writes for an instance it has steps for but whose tree it
// cannot read now (blocked, no main window).
std::string unreadable_instance_line(const Instance& instance, const TreeCheck& check);

// --- for the self-check ---

// One instance as the self-check reports it: a named line for the console, and the
// details for the report file. A tree that is not exposed (blocked, no main window, or
// not readable) fails, and the summary says what to do.
struct InstanceCheck {
    Instance instance;
    TreeCheck tree;
    bool passed = false;
    std::string name;     // "WeChat 1008 automation tree"
    std::string summary;  // family, version, image path, tree state (and 4.x's locators)
    nlohmann::json details;
};

// Every running instance of both families, in ascending pid order, checked without
// clicking anything.
std::vector<InstanceCheck> check_instances();

}  // namespace wechat
