#include "tasks/run_summary.h"

#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/services.h"

namespace tasks::run_summary {

namespace {

// The task's worker counts; the task entry's end reads them: one lock for both.
std::mutex mutex;
struct Counts {
    std::set<platform::Pid> instances;
    long long likes = 0;
    long long comments = 0;
    long long messages = 0;
    double started = 0;
} counts;

std::string duration_text(double seconds) {
    const long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
    if (whole >= 3600) return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
    return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
}

// The length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

bool sums(const std::string& method) {
    return method == "contract_run" || method == "moment_run" || method == "moment_run_refresh";
}

void begin() {
    std::lock_guard lock(mutex);
    counts = Counts{};
    counts.started = platform::clock().now();
}

void worked_on(platform::Pid pid) {
    std::lock_guard lock(mutex);
    counts.instances.insert(pid);
}

void liked() {
    std::lock_guard lock(mutex);
    ++counts.likes;
}

void commented() {
    std::lock_guard lock(mutex);
    ++counts.comments;
}

void messaged() {
    std::lock_guard lock(mutex);
    ++counts.messages;
}

std::string line() {
    std::lock_guard lock(mutex);
    return fmt::format("{} 个微信: 点赞 {}, 评论 {}, 消息 {}, 用时 {}", counts.instances.size(), counts.likes,
                       counts.comments, counts.messages, duration_text(platform::clock().now() - counts.started));
}

void write() { app::p(line(), "w"); }

std::string sent_line(const std::string& name, const std::string& text) {
    constexpr size_t shown_characters = 20;
    std::string shown;
    size_t characters = 0, at = 0;
    while (at < text.size() && characters < shown_characters) {
        const size_t length = std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
        const char c = text[at];
        shown += (c == '\n' || c == '\r' || c == '\t') ? std::string(" ") : text.substr(at, length);
        at += length;
        ++characters;
    }
    if (at < text.size()) shown += "…";
    return fmt::format("→ [{}] {}", name, shown);
}

}  // namespace tasks::run_summary
