// Time for everything that waits: pauses, polls and timers all go through one Clock,
// so that the same code runs on real time or, in tests and with --fast, on virtual time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

// Seconds since the clock started.
using Seconds = double;
inline constexpr Seconds forever = std::numeric_limits<double>::infinity();

class Clock {
public:
    virtual ~Clock() = default;
    virtual Seconds now() const = 0;
    // Sleeps until now() >= t. sleep_until(forever) sleeps until wake_sleepers().
    virtual void sleep_until(Seconds t) = 0;
    void sleep_for(Seconds d) { sleep_until(now() + (d > 0 ? d : 0)); }
    // The local wall time that now() corresponds to (status lines, log file names).
    virtual std::chrono::system_clock::time_point wall_time() const = 0;
    // Ends every sleep_until(forever) early, so that a sleeper waiting for an
    // outside event (a key press scheduled later) can look again.
    virtual void wake_sleepers() = 0;

    // A sleep that a stop may end early: until now() >= t, or until interrupt() finds
    // stopped() true. stopped() is asked first, so a sleep asked for after the stop does
    // not begin. It is called with the clock's lock held: keep it to an atomic read.
    using StopTest = std::function<bool()>;
    virtual void sleep_until(Seconds t, const StopTest& stopped) = 0;
    void sleep_for(Seconds d, const StopTest& stopped) { sleep_until(now() + (d > 0 ? d : 0), stopped); }
    // Ends the stoppable sleeps whose stopped() now holds; call it after setting what
    // they test.
    virtual void interrupt() = 0;

    // Threads that take part in virtual time (see VirtualClock). No-ops on real time.
    virtual void join() {}
    virtual void leave() {}
    // A participant that waits for something other than the clock (a thread join,
    // another thread's result) marks that wait, so virtual time may pass meanwhile.
    virtual void block_begin() {}
    virtual void block_end() {}
    // A thread about to be started that will take part: counted as active from now,
    // so that time cannot jump in the gap before the thread runs. The new thread then
    // calls adopt() first and leave() last (participant_thread does both).
    virtual void join_pending() {}
    virtual void adopt() {}
};

// Starts a thread that takes part in the clock's virtual time for its whole life.
std::thread participant_thread(Clock& clock, std::function<void()> body);

// The steady-clock time t seconds after start. A time beyond what the steady clock can
// hold (about 292 years of nanoseconds) saturates at its maximum, so that a huge pause
// is the longest pause rather than a deadline that overflowed into the past; a time
// before start (or not a number) is start.
std::chrono::steady_clock::time_point steady_deadline(std::chrono::steady_clock::time_point start, Seconds t);

class RealClock final : public Clock {
public:
    RealClock();
    Seconds now() const override;
    void sleep_until(Seconds t) override;
    void sleep_until(Seconds t, const StopTest& stopped) override;
    std::chrono::system_clock::time_point wall_time() const override;
    void wake_sleepers() override;
    void interrupt() override;

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::system_clock::time_point wall_start_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t wake_generation_ = 0;
};

// A small discrete-event clock. Virtual time jumps to the earliest wake-up only when
// every participating thread is asleep or blocked, so the number of sleeping threads
// never changes how fast time runs and runs are repeatable. A thread that sleeps
// without having joined takes part for the length of that sleep only.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::chrono::system_clock::time_point wall_start =
                              std::chrono::system_clock::now());
    Seconds now() const override;
    void sleep_until(Seconds t) override;
    void sleep_until(Seconds t, const StopTest& stopped) override;
    std::chrono::system_clock::time_point wall_time() const override;
    void wake_sleepers() override;
    void interrupt() override;
    void join() override;
    void leave() override;
    void block_begin() override;
    void block_end() override;
    void join_pending() override;
    void adopt() override;

    // Participants that are neither asleep nor blocked (for tests of the clock itself).
    int active_participants() const;
    // Sets the wall clock to this time from now on, as a user changing the system's clock
    // does; the virtual time and its sleepers run on unchanged.
    void set_wall_time(std::chrono::system_clock::time_point wall_now);

private:
    struct Sleeper {
        bool ready = false;
        const StopTest* stopped = nullptr;  // set: interrupt() may end the sleep
    };
    void sleep_locked(std::unique_lock<std::mutex>& lock, Seconds t, const StopTest* stopped);
    void advance_locked();
    // Wakes the sleepers picked (by their wake-up time and themselves) at once.
    void wake_locked(const std::function<bool(Seconds, const Sleeper&)>& picked);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Seconds now_ = 0;
    int active_ = 0;
    std::multimap<Seconds, Sleeper*> sleepers_;
    std::chrono::system_clock::time_point wall_start_;
};

// Takes part in virtual time for the life of a scope (a worker thread's body).
class ClockParticipant {
public:
    explicit ClockParticipant(Clock& clock) : clock_(clock) { clock_.join(); }
    ~ClockParticipant() { clock_.leave(); }
    ClockParticipant(const ClockParticipant&) = delete;
    ClockParticipant& operator=(const ClockParticipant&) = delete;

private:
    Clock& clock_;
};

// Marks a wait on something other than the clock.
class ClockBlocked {
public:
    explicit ClockBlocked(Clock& clock) : clock_(clock) { clock_.block_begin(); }
    ~ClockBlocked() { clock_.block_end(); }
    ClockBlocked(const ClockBlocked&) = delete;
    ClockBlocked& operator=(const ClockBlocked&) = delete;

private:
    Clock& clock_;
};

}  // namespace platform
