// Timed sleeps never end before their deadline, with and without the finer timer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/thread_timing.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void expect_no_early_wake() {
    for (const auto delay : {-5ms, 0ms, 1ms, 2ms, 7ms, 16ms, 31ms}) {
        for (int repeat = 0; repeat < 5; ++repeat) {
            const auto deadline = Clock::now() + delay;
            platform::sleep_until(deadline);
            EXPECT_GE(Clock::now(), deadline) << delay.count() << " ms";
        }
    }
    // Deadlines that are not whole milliseconds or 100 ns steps.
    for (const auto delay : {std::chrono::nanoseconds(1), std::chrono::nanoseconds(150),
                             std::chrono::nanoseconds(1'234'567)}) {
        const auto deadline = Clock::now() + delay;
        platform::sleep_until(deadline);
        EXPECT_GE(Clock::now(), deadline) << delay.count() << " ns";
    }
}

TEST(ThreadTiming, SleepUntilNeverEndsBeforeTheDeadline) {
    expect_no_early_wake();
}

TEST(ThreadTiming, SoAlsoOnAThreadWithTheFinerTimer) {
    std::thread playback([] {
        platform::lower_timer_slack_of_this_thread();
        expect_no_early_wake();
    });
    playback.join();
}

}  // namespace
}  // namespace kestrova
