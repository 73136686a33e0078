// Marks on the way from the process's start to the page's first host API call, for the
// window start benchmark: with WX_TIMELINE set in the environment each mark writes the
// line "timeline MICROSECONDS WHAT" to standard error, the time read on the steady clock
// (CLOCK_MONOTONIC, which the benchmark that started the process reads too). Without it
// a mark costs one test of a flag.
#pragma once

namespace platform::timeline {

void mark(const char* what);

}  // namespace platform::timeline
