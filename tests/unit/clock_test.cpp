#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/clock.h"

using platform::VirtualClock;

TEST(VirtualClock, SleepOfALoneParticipantJumpsAtOnce) {
    VirtualClock clock;
    platform::ClockParticipant self(clock);
    clock.sleep_for(3600);
    EXPECT_DOUBLE_EQ(clock.now(), 3600);
}

TEST(VirtualClock, TimeRunsAtOneRateHoweverManyThreadsSleep) {
    VirtualClock clock;
    // The starter takes part until every thread is running, so none gets a head start.
    platform::ClockParticipant starter(clock);
    std::vector<std::thread> threads;
    std::vector<double> woke(4);
    for (int i = 0; i < 4; ++i) {
        threads.push_back(platform::participant_thread(clock, [&, i] {
            for (int n = 0; n < 10; ++n) clock.sleep_for(1.0 + i);
            woke[i] = clock.now();
        }));
    }
    {
        platform::ClockBlocked waiting(clock);
        for (auto& t : threads) t.join();
    }
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(woke[i], 10.0 * (1 + i));
}

TEST(VirtualClock, TimeWaitsForAnActiveParticipant) {
    VirtualClock clock;
    std::atomic<bool> release{false};
    double woke_at = -1;
    auto busy = platform::participant_thread(clock, [&] {
        while (!release) std::this_thread::yield();  // working, not sleeping
    });
    auto sleeper = platform::participant_thread(clock, [&] {
        clock.sleep_for(5);
        woke_at = clock.now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_DOUBLE_EQ(clock.now(), 0);  // the busy thread holds time still
    release = true;
    busy.join();
    sleeper.join();
    EXPECT_DOUBLE_EQ(woke_at, 5);
}

TEST(VirtualClock, ForeverSleepersWaitForAnOutsideWake) {
    VirtualClock clock;
    std::atomic<bool> woke{false};
    auto waiter = platform::participant_thread(clock, [&] {
        clock.sleep_until(platform::forever);
        woke = true;
    });
    auto timer = platform::participant_thread(clock, [&] { clock.sleep_for(100); });
    timer.join();
    EXPECT_DOUBLE_EQ(clock.now(), 100);
    EXPECT_FALSE(woke);
    clock.wake_sleepers();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(VirtualClock, BlockedParticipantLetsTimePass) {
    VirtualClock clock;
    platform::ClockParticipant self(clock);
    auto child = platform::participant_thread(clock, [&] { clock.sleep_for(7); });
    {
        platform::ClockBlocked waiting(clock);
        child.join();
    }
    EXPECT_DOUBLE_EQ(clock.now(), 7);
    EXPECT_EQ(clock.active_participants(), 1);
}

// A stoppable sleep ends at the moment of the stop, on virtual time as on real time; one
// asked for after the stop does not begin; a plain sleep beside it is not touched.
TEST(VirtualClock, AStopEndsTheStoppableSleepsAtTheTimeOfTheStop) {
    VirtualClock clock;
    std::atomic<bool> stopped{false};
    const auto is_stopped = [&] { return stopped.load(); };
    double stoppable_woke = -1, plain_woke = -1, late_woke = -1;
    platform::ClockParticipant starter(clock);
    auto stoppable = platform::participant_thread(clock, [&] {
        clock.sleep_for(3600, is_stopped);
        stoppable_woke = clock.now();
        clock.sleep_for(3600, is_stopped);  // after the stop: no sleep at all
        late_woke = clock.now();
    });
    auto plain = platform::participant_thread(clock, [&] {
        clock.sleep_for(1200);
        plain_woke = clock.now();
    });
    clock.sleep_for(600);
    stopped = true;
    clock.interrupt();
    {
        platform::ClockBlocked waiting(clock);
        stoppable.join();
        plain.join();
    }
    EXPECT_DOUBLE_EQ(stoppable_woke, 600);
    EXPECT_DOUBLE_EQ(late_woke, 600);
    EXPECT_DOUBLE_EQ(plain_woke, 1200);
}

TEST(RealClock, InterruptEndsAStoppableSleepAtOnce) {
    platform::RealClock clock;
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        stopped = true;
        clock.interrupt();
    });
    clock.sleep_for(3600, [&] { return stopped.load(); });  // returns only through the stop
    stopper.join();
    EXPECT_LT(clock.now(), 3600);
}

namespace {

// The real clock's deadlines: a pause too long for the steady clock's nanoseconds is the
// longest pause there is, never a deadline that wrapped round into the past.
TEST(RealClockDeadline, HugePausesSaturateAndNothingLandsBeforeTheStart) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point start = Steady::now();
    const struct {
        double seconds;
        Steady::time_point expected;
    } cases[] = {
        {0, start},
        {-3, start},
        {std::nan(""), start},
        {5, start + std::chrono::seconds(5)},
        {1.5e-3, start + std::chrono::microseconds(1500)},
        {99999999999.0, Steady::time_point::max()},  // a moment_delay_time of 99999999999
        {1e300, Steady::time_point::max()},
        {platform::forever, Steady::time_point::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::steady_deadline(start, c.seconds), c.expected) << c.seconds;
    // Just below the saturation the deadline still lies far ahead.
    EXPECT_GT(platform::steady_deadline(start, 9.0e9), start + std::chrono::hours(24 * 365 * 285));
}

}  // namespace
