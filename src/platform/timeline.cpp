#include "platform/timeline.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace platform::timeline {

namespace {
const bool enabled = [] {
    const char* value = std::getenv("WX_TIMELINE");
    return value && *value;
}();
}  // namespace

void mark(const char* what) {
    if (!enabled) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // One write per line, so marks from several threads never interleave.
    std::fprintf(stderr, "timeline %lld %s\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()), what);
}

}  // namespace platform::timeline
