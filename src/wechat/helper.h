// WeChat instance discovery and focus, task run control and the stop key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/windows.h"
#include <stdexcept>

#include "wechat/uia.h"

namespace wechat {

// The task abort: ends a task at once. Deliberately not a std::exception, so handlers
// of ordinary failures let it pass and only catch-all handlers intercept it; at the
// host API call boundary it ends the call quietly.
struct TaskAbort {};

// The instance cannot be worked on any more (its line is written): the task leaves it
// and goes on with the next one.
struct InstanceLeft : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --- discovery and focus ---
// Ids of processes whose image name, in any letter case, is "wechat.exe", ascending;
// after a 1 second pause.
std::vector<platform::Pid> get_wechat_pid();
// The process's top-level windows of class "WeChatMainWndForPC", in Z order.
std::vector<platform::WindowHandle> find_wechat_main_windows_by_pid(platform::Pid pid);
// Whether the process runs at a higher integrity level than this program (WeChat run
// as administrator, this program not): our input would not reach it.
bool runs_above_us(platform::Pid wechat_pid);
inline constexpr const char* elevated_wechat_line = "微信以管理员身份运行, 请以管理员身份运行本程序";
// Restores the instance's main window and brings it to the front, then pauses 2 s.
// Fails (ordinary failure) without a main window or when the switch is refused, and
// when the instance runs above us (after the status line elevated_wechat_line).
// The pid alone names a 3.x instance; with the family, its main window is the family's.
void open_wechat(platform::Pid wechat_pid);
void open_wechat(platform::Pid wechat_pid, const controls::Family& family);
// The process's top-level windows that are the family's main window, in Z order.
std::vector<platform::WindowHandle> main_windows_of(platform::Pid pid, const controls::Family& family);
// --- the instance being worked on ---
// Lookups that work on "the current instance" go below its own windows, so that with
// several WeChat instances on the desktop none lands in another instance's window.
// open_wechat makes its instance the current one.
//
// The current instance's main window: its top-level window of class
// "WeChatMainWndForPC" that is not its Moments window, resolved once and kept while
// the window lives. When the automation backend cannot give a window's element from
// its handle: the top-level window that holds the keyboard focus (open_wechat gave it
// to the instance). The desktop root when no instance is current.
uia::Control instance_window();
// A control of the current instance, sought in its main window only: with several WeChat
// windows open, a search from the desktop root would find another instance's list,
// header or profile row whenever this one lacks it. The entry's depth bounds the search,
// else its family's default.
uia::Control in_instance(const controls::TaskControl& wanted);
// The current instance's Moments window, a handle searched at its first use: among the
// instance's own windows; from the desktop root as instance_window says.
uia::Control instance_moments_window();
// The system handle of the current instance's Moments window; nothing while it is not open.
std::optional<platform::WindowHandle> instance_moments_window_handle();
// No instance is current any more (a run starts, a desktop is replaced).
void forget_instance();
// The family of the current instance (3.x when none is current).
const controls::Family& instance_family();
// The process of the current instance; 0 when none is current.
platform::Pid instance_pid();

// --- controls that are not in the tree ---
// The scale of the monitor the window is on against 96 DPI (1.0 when the system does
// not tell).
double window_scale(platform::WindowHandle window);
// Clicks the point the entry's offset gives from the anchor, scaled by the DPI of the
// window it is measured in and checked to lie inside that window (uia::click_offset).
// A window that has gone is an ordinary failure.
void click_offset_in(platform::WindowHandle window, const uia::Control& anchor, const controls::TaskControl& entry);

// Visible top-level windows whose title is exactly this text.
std::vector<platform::TopLevelWindow> get_windows(const std::string& title);
// Restores the program's own windows and brings them to the front.
void window_activate();

// --- run control ---
// Raises running (unless a stop was asked for the task under way already) and makes
// sure one stop watcher waits for Shift.
void start_stop_watcher();
// The stop check: returns while running is true; otherwise clicks a Text "取消" within
// 8 levels of the desktop root when there is one, and throws TaskAbort.
void is_exit();
// The stop watcher's body.
void press_shift();
// Whether a stop watcher is waiting for Shift now (tests, and a run that wants to know).
bool stop_watcher_waiting();
// Whether a stop watcher's thread is still under way, waiting or handling a press (tests
// that replace the process's services wait for it to end).
bool stop_watcher_running();

// --- one task at a time ---
// A task entry holds the task slot while its call runs, however the task ends; a
// raised running flag alone (left after an error limit) holds nothing. Claiming
// clears stop_requested for the new task; false: another task holds the slot.
// stoppable: the task takes part in the run control (multi-open does not, so a stop
// key press or stop_task during it is what it would be without a task).
bool claim_task(const std::string& method, bool stoppable = true);
void release_task();
// How many task entries have claimed the slot so far: what one entry has done (a line
// written once) tells itself from the next entry's by it.
unsigned long long task_entries_claimed();
// The task entry that holds the slot, if any.
std::optional<std::string> task_under_way();
// The page's stop button: what the stop key does, for the task under way; nothing
// when no task runs.
void stop_task();

// --- Moments nickname filter ---
// Whether a post by this nickname may be worked on (moment_nickname_mode and its lists).
bool nickname_mode(const std::string& nickname);

}  // namespace wechat
