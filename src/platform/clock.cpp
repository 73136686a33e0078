#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// How deeply the current thread takes part in virtual time (joins nest).
thread_local int participation_depth = 0;
}  // namespace

std::thread participant_thread(Clock& clock, std::function<void()> body) {
    clock.join_pending();
    return std::thread([&clock, body = std::move(body)] {
        clock.adopt();
        struct Leave {
            Clock& c;
            ~Leave() { c.leave(); }
        } leave{clock};
        body();
    });
}

// --- RealClock -------------------------------------------------------------

std::chrono::steady_clock::time_point steady_deadline(std::chrono::steady_clock::time_point start, Seconds t) {
    using Steady = std::chrono::steady_clock;
    if (!(t > 0)) return start;
    // Compared in seconds, where nothing overflows; only what fits is converted.
    const Seconds room = std::chrono::duration<double>(Steady::time_point::max() - start).count();
    if (t >= room - 1) return Steady::time_point::max();  // a second short: the conversion rounds
    return start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(t));
}

RealClock::RealClock()
    : start_(std::chrono::steady_clock::now()), wall_start_(std::chrono::system_clock::now()) {}

Seconds RealClock::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RealClock::sleep_until(Seconds t) {
    sleep_until(t, [] { return false; });
}

void RealClock::sleep_until(Seconds t, const StopTest& stopped) {
    std::unique_lock lock(mutex_);
    if (std::isinf(t)) {
        const auto generation = wake_generation_;
        cv_.wait(lock, [&] { return wake_generation_ != generation || stopped(); });
        return;
    }
    const auto deadline = steady_deadline(start_, t);
    // Waits of a day at most at a time: the condition variable converts its deadline to
    // the system's own clock, which a saturated deadline would overflow.
    while (!stopped() && std::chrono::steady_clock::now() < deadline)
        cv_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::hours(24)));
}

void RealClock::interrupt() {
    // Taking the lock orders this after a sleeper's look at stopped(): it either saw the
    // stop or waits already and is woken here.
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
}

std::chrono::system_clock::time_point RealClock::wall_time() const {
    return std::chrono::system_clock::now();
}

void RealClock::wake_sleepers() {
    {
        std::lock_guard lock(mutex_);
        ++wake_generation_;
    }
    cv_.notify_all();
}

// --- VirtualClock ----------------------------------------------------------

VirtualClock::VirtualClock(std::chrono::system_clock::time_point wall_start)
    : wall_start_(wall_start) {}

Seconds VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::system_clock::time_point VirtualClock::wall_time() const {
    std::lock_guard lock(mutex_);
    return wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             std::chrono::duration<double>(now_));
}

void VirtualClock::set_wall_time(std::chrono::system_clock::time_point wall_now) {
    std::lock_guard lock(mutex_);
    wall_start_ = wall_now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                 std::chrono::duration<double>(now_));
}

void VirtualClock::sleep_until(Seconds t) {
    std::unique_lock lock(mutex_);
    sleep_locked(lock, t, nullptr);
}

void VirtualClock::sleep_until(Seconds t, const StopTest& stopped) {
    std::unique_lock lock(mutex_);
    if (stopped()) return;
    sleep_locked(lock, t, &stopped);
}

void VirtualClock::sleep_locked(std::unique_lock<std::mutex>& lock, Seconds t, const StopTest* stopped) {
    if (t <= now_) return;
    const bool temporary = participation_depth == 0;
    if (temporary) ++active_;
    Sleeper self;
    self.stopped = stopped;
    sleepers_.emplace(t, &self);
    --active_;
    advance_locked();
    cv_.wait(lock, [&] { return self.ready; });
    // Whoever woke us counted us as active again.
    if (temporary) {
        --active_;
        advance_locked();
    }
}

void VirtualClock::advance_locked() {
    bool woke = false;
    while (active_ == 0 && !sleepers_.empty()) {
        const Seconds next = sleepers_.begin()->first;
        if (std::isinf(next)) break;  // only outside events can wake these
        if (next > now_) now_ = next;
        while (!sleepers_.empty() && sleepers_.begin()->first <= now_) {
            sleepers_.begin()->second->ready = true;
            ++active_;
            sleepers_.erase(sleepers_.begin());
            woke = true;
        }
    }
    if (woke) cv_.notify_all();
}

void VirtualClock::wake_locked(const std::function<bool(Seconds, const Sleeper&)>& picked) {
    bool woke = false;
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        if (picked(it->first, *it->second)) {
            it->second->ready = true;
            ++active_;
            it = sleepers_.erase(it);
            woke = true;
        } else {
            ++it;
        }
    }
    if (woke) cv_.notify_all();
}

void VirtualClock::wake_sleepers() {
    std::lock_guard lock(mutex_);
    wake_locked([](Seconds until, const Sleeper&) { return std::isinf(until); });
}

void VirtualClock::interrupt() {
    // Called by a participant that is active, so time stands still meanwhile: the
    // stopped sleepers wake at the time of the stop, whatever the other threads do.
    std::lock_guard lock(mutex_);
    wake_locked([](Seconds, const Sleeper& sleeper) { return sleeper.stopped && (*sleeper.stopped)(); });
}

void VirtualClock::join() {
    std::lock_guard lock(mutex_);
    ++participation_depth;
    ++active_;
}

void VirtualClock::join_pending() {
    std::lock_guard lock(mutex_);
    ++active_;
}

void VirtualClock::adopt() {
    std::lock_guard lock(mutex_);
    ++participation_depth;
}

void VirtualClock::leave() {
    std::lock_guard lock(mutex_);
    --participation_depth;
    --active_;
    advance_locked();
}

void VirtualClock::block_begin() {
    std::lock_guard lock(mutex_);
    if (participation_depth == 0) return;
    --active_;
    advance_locked();
}

void VirtualClock::block_end() {
    std::lock_guard lock(mutex_);
    if (participation_depth == 0) return;
    ++active_;
}

int VirtualClock::active_participants() const {
    std::lock_guard lock(mutex_);
    return active_;
}

}  // namespace platform
