// The playback worker's waits on an absolute timeline, driven by a fake clock.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/wait_timeline.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Clock = WaitTimeline::Clock;

class WaitTimelineTest : public ::testing::Test {
  protected:
    Clock::time_point start{1000s};
    Clock::time_point now = start;
    std::vector<Clock::duration> sleeps_until;  // deadlines, relative to start
    Clock::duration wake_up_late = 0us;

    WaitTimeline timeline{[this] { return now; },
                          [this](Clock::time_point deadline) {
                              sleeps_until.push_back(deadline - start);
                              now = deadline + wake_up_late;
                          }};
};

// A watched wait sleeps in slices and looks between them; the end stays where it was.
TEST_F(WaitTimelineTest, AWatchedWaitLooksBetweenSlicesAndEndsWhenToldTo) {
    int looks = 0;
    timeline.wait(0.05, [&] {
        ++looks;
        return false;
    });
    EXPECT_EQ(sleeps_until, (std::vector<Clock::duration>{20ms, 40ms, 50ms}));
    EXPECT_EQ(looks, 2);
    timeline.wait(0.005, [] { return true; });  // shorter than a slice: one sleep, no look
    EXPECT_EQ(sleeps_until.back(), 55ms);

    sleeps_until.clear();
    timeline.wait(1.0, [&] { return ++looks == 5; });
    EXPECT_EQ(sleeps_until, (std::vector<Clock::duration>{75ms, 95ms, 115ms}));
}

// A slice that wakes before its end was interrupted (a stop): the wait ends there.
TEST(WaitTimelineInterrupt, AnInterruptedSliceEndsTheWatchedWait) {
    Clock::time_point now{1000s};
    int sleeps = 0;
    WaitTimeline timeline([&] { return now; },
                          [&](Clock::time_point) {
                              ++sleeps;
                              now += 1ms;  // woken early
                          });
    timeline.wait(2.0, [] { return false; });
    EXPECT_EQ(sleeps, 1);
}

TEST_F(WaitTimelineTest, LateWakeUpsDoNotPileUp) {
    wake_up_late = 80us;
    for (int i = 0; i < 1000; ++i) {
        timeline.wait(0.002);
        now += 20us;  // setting the pointer
    }
    ASSERT_EQ(sleeps_until.size(), 1000u);
    EXPECT_EQ(sleeps_until.back(), 2000ms);
    // Only the last wake-up and the last step's work are beyond the plan.
    EXPECT_EQ(now - start, 2000ms + 100us);
}

TEST_F(WaitTimelineTest, AWaitAlreadyOverdueReturnsAtOnceAndTheNextOneCatchesUp) {
    now += 3ms;
    timeline.wait(0.002);
    EXPECT_TRUE(sleeps_until.empty());
    timeline.wait(0.002);
    EXPECT_EQ(sleeps_until, (std::vector<Clock::duration>{4ms}));
}

TEST_F(WaitTimelineTest, FarBehindRestartsFromNowInsteadOfRushing) {
    now += 50ms;
    timeline.wait(0.002);
    EXPECT_TRUE(sleeps_until.empty());
    timeline.wait(0.002);
    EXPECT_EQ(sleeps_until, (std::vector<Clock::duration>{52ms}));
}

TEST_F(WaitTimelineTest, RestartAnchorsAtNow) {
    now += 5s;
    timeline.restart();
    timeline.wait(1.5);
    EXPECT_EQ(sleeps_until, (std::vector<Clock::duration>{6500ms}));
}

TEST_F(WaitTimelineTest, NonsenseDurationsNeitherOverflowNorSleepBackwards) {
    timeline.wait(-1);
    timeline.wait(std::nan(""));
    EXPECT_TRUE(sleeps_until.empty());
    timeline.wait(1e300);
    ASSERT_EQ(sleeps_until.size(), 1u);
    EXPECT_GT(sleeps_until[0], std::chrono::hours(24 * 365));
}

}  // namespace
}  // namespace kestrova
