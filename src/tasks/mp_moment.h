// The Moments liker, once or on a refresh cycle.
#pragma once

namespace tasks::mp_moment {

// Host API task entries. moment_run returns when the task ends normally;
// moment_run_refresh runs until a task abort ends it.
void moment_run();
void moment_run_refresh();

}  // namespace tasks::mp_moment
