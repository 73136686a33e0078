// The Moments liker, once or on a refresh cycle.
#pragma once

#include <optional>
#include <string>

namespace tasks::mp_moment {

// Host API task entries. moment_run returns when the task ends normally;
// moment_run_refresh runs until a task abort ends it.
void moment_run();
void moment_run_refresh();

// The Moments task over every WeChat instance. start_run: raise running and make sure
// a stop watcher waits (the refresh cycle does this on its first run only, so that a
// stop is never undone by the next cycle).
void run(bool start_run = true);
// Opens, works and closes the Moments window of the instance whose main window is in front.
void open_moment();
// The post loop inside the Moments window, in the current mode.
void do_task();
// One post step: likes (and in comment mode comments on) the top new post. "over" when
// the posts from here on are already liked.
// leave_window: nothing in this window can be worked on safely (the steps said why);
// the post loop then ends as at "over" in refresh mode, and at once in normal mode.
std::optional<std::string> click_moment();
inline constexpr const char* leave_window = "leave";
// feed_end: the feed has come to its end (the steps' feed_end); the post loop then ends
// in normal mode with a line saying so, and waits its cycle in refresh mode.
inline constexpr const char* feed_end = "end";

// The number the next like carries, and the one error counter shared by failed list
// lookups (limit 30) and failed likes (limit 5). run sets both to 1 per instance.
extern int global_count;
extern int global_error_count;

}  // namespace tasks::mp_moment
