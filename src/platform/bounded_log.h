// A log that keeps only its newest entries: what a test or a report looks back on, in a
// run that may go on for hours (an endless Moments run records an input event for every
// scroll), without growing with the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <vector>

namespace platform {

template <typename T, std::size_t Kept>
class BoundedLog {
public:
    using value_type = T;
    using const_iterator = typename std::deque<T>::const_iterator;
    using iterator = const_iterator;

    void push_back(T entry) {
        if (entries_.size() == Kept) entries_.pop_front();
        entries_.push_back(std::move(entry));
        ++total_;
    }
    void clear() { entries_.clear(); }

    // The entries kept, oldest first: at most Kept.
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const T& front() const { return entries_.front(); }
    const T& back() const { return entries_.back(); }
    const T& operator[](std::size_t i) const { return entries_[i]; }
    // Every entry ever added, those dropped included.
    std::uint64_t total() const { return total_; }
    static constexpr std::size_t kept = Kept;

    friend bool operator==(const BoundedLog& log, const std::vector<T>& entries) {
        return log.entries_.size() == entries.size() && std::equal(entries.begin(), entries.end(), log.entries_.begin());
    }

private:
    std::deque<T> entries_;
    std::uint64_t total_ = 0;
};

}  // namespace platform
