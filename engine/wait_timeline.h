#pragma once

#include <chrono>
#include <functional>

#include "platform/thread_timing.h"

namespace kestrova {

// Waits kept on an absolute timeline: each wait ends at the previous planned instant plus
// its duration, so the time spent between waits (setting the pointer, a late wake-up) is
// taken out of the next wait instead of piling up over thousands of short steps. A wait
// whose end already lies behind returns at once; when the timeline has fallen more than
// MAX_CATCH_UP behind (the worker was held up for real), it restarts from now rather than
// rushing through the missed steps.
class WaitTimeline {
  public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = std::function<Clock::time_point()>;
    using SleepUntilFunction = std::function<void(Clock::time_point)>;

    static constexpr std::chrono::milliseconds MAX_CATCH_UP{20};
    // How often a watched wait looks whether it should end early.
    static constexpr std::chrono::milliseconds WATCH_INTERVAL{20};
    using EndEarlyFunction = std::function<bool()>;

    // The steady clock and the platform's precise sleep.
    WaitTimeline();
    // The same, with every sleep cut short once `interrupt` is set (a stopped playback);
    // `interrupt` must outlive the timeline.
    explicit WaitTimeline(platform::SleepInterrupt& interrupt);
    WaitTimeline(NowFunction now, SleepUntilFunction sleep_until);

    // Starts the timeline at the current instant.
    void restart();
    void wait(double seconds);
    // The same wait, cut into slices of at most WATCH_INTERVAL; after each slice but the last
    // it ends when `end_early` says so, or when the slice's sleep was cut short. The end of
    // the wait stays where the plain wait would put it.
    void wait(double seconds, const EndEarlyFunction& end_early);

  private:
    NowFunction now_;
    SleepUntilFunction sleep_until_;
    Clock::time_point planned_;
};

}  // namespace kestrova
