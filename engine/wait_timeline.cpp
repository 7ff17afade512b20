#include "wait_timeline.h"

#include <algorithm>
#include <cmath>

namespace kestrova {
namespace {

// Longer than any wait a playback can mean, short enough for nanoseconds in 64 bits.
constexpr double MAX_WAIT_S = 1e8;

WaitTimeline::Clock::duration duration_of(double seconds) {
    if (!(seconds > 0)) return WaitTimeline::Clock::duration::zero();
    if (seconds > MAX_WAIT_S) seconds = MAX_WAIT_S;
    return std::chrono::duration_cast<WaitTimeline::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

}  // namespace

WaitTimeline::WaitTimeline()
    : WaitTimeline([] { return Clock::now(); },
                   [](Clock::time_point deadline) { platform::sleep_until(deadline); }) {}

WaitTimeline::WaitTimeline(platform::SleepInterrupt& interrupt)
    : WaitTimeline([] { return Clock::now(); },
                   [&interrupt](Clock::time_point deadline) {
                       platform::sleep_until(deadline, interrupt);
                   }) {}

WaitTimeline::WaitTimeline(NowFunction now, SleepUntilFunction sleep_until)
    : now_(std::move(now)), sleep_until_(std::move(sleep_until)), planned_(now_()) {}

void WaitTimeline::restart() {
    planned_ = now_();
}

void WaitTimeline::wait(double seconds) {
    wait(seconds, {});
}

void WaitTimeline::wait(double seconds, const EndEarlyFunction& end_early) {
    planned_ += duration_of(seconds);
    Clock::time_point now = now_();
    if (now - planned_ > MAX_CATCH_UP) {
        planned_ = now;
        return;
    }
    while (planned_ > now) {
        const Clock::time_point slice_end =
            end_early ? std::min(planned_, now + WATCH_INTERVAL) : planned_;
        sleep_until_(slice_end);
        if (slice_end == planned_) return;
        now = now_();
        // A sleep that ended before its slice did was interrupted (a stop).
        if (now < slice_end || end_early()) return;
    }
}

}  // namespace kestrova
