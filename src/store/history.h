// The history of status lines the page shows, kept in app.db across restarts for a week.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace store::history {

struct Line {
    std::int64_t at = 0;  // when it was written: milliseconds since 1970 (the page's clock)
    std::string text;     // as the page shows it, its time of day first
    std::string kind;     // "n", "i", "w" or "e"
};

// Lines older than this are dropped when lines are added or read.
inline constexpr std::int64_t kept_for_ms = 7LL * 24 * 60 * 60 * 1000;
// At most this many of the newest lines are kept, however many a week brings.
inline constexpr int kept_at_most = 20000;
// At most this many of the newest lines are handed back (the page shows as many).
inline constexpr int shown_at_most = 500;

// Adds the lines in their order, a time later than now taken as now (the page's clock
// set ahead would keep a line for ever), and drops those older than kept_for_ms before
// now and all but the newest kept_at_most.
void add(const std::vector<Line>& lines, std::int64_t now_ms);
// The lines of the last kept_for_ms before now, oldest first, at most shown_at_most.
std::vector<Line> recent(std::int64_t now_ms);
void clear();

}  // namespace store::history
