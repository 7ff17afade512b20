// The interruptible sleep of the playback worker: a deadline is kept as precisely as by the
// plain sleep, and an interrupt ends a long sleep at once, from another thread or before it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/thread_timing.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only a sleep that runs to its hour-long deadline fails this bound.
constexpr auto HANG_BOUND = 10s;

TEST(InterruptibleSleep, ReachesItsDeadlineNeverEarly) {
    platform::SleepInterrupt interrupt;
    for (const auto delay : {-5ms, 0ms, 1ms, 7ms}) {
        const auto deadline = Clock::now() + delay;
        EXPECT_TRUE(platform::sleep_until(deadline, interrupt)) << delay.count() << " ms";
        EXPECT_GE(Clock::now(), deadline) << delay.count() << " ms";
    }
    EXPECT_FALSE(interrupt.interrupted());
}

TEST(InterruptibleSleep, InterruptFromAnotherThreadEndsALongSleep) {
    platform::SleepInterrupt interrupt;
    std::promise<void> sleeping;
    auto ended = std::async(std::launch::async, [&] {
        platform::lower_timer_slack_of_this_thread();
        sleeping.set_value();
        return platform::sleep_until(Clock::now() + 1h, interrupt);
    });
    sleeping.get_future().wait();
    // Lets the sleep begin, so the interrupt finds it under way (it passes either way).
    std::this_thread::sleep_for(20ms);
    interrupt.interrupt();
    ASSERT_EQ(ended.wait_for(HANG_BOUND), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    EXPECT_TRUE(interrupt.interrupted());
}

TEST(InterruptibleSleep, EverySleepAfterTheInterruptReturnsAtOnce) {
    platform::SleepInterrupt interrupt;
    interrupt.interrupt();
    interrupt.interrupt();  // harmless twice
    const auto started = Clock::now();
    EXPECT_FALSE(platform::sleep_until(Clock::now() + 1h, interrupt));
    EXPECT_FALSE(platform::sleep_until(Clock::now() + 1h, interrupt));
    EXPECT_LT(Clock::now() - started, HANG_BOUND);
}

}  // namespace
}  // namespace kestrova
