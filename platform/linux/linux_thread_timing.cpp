// Linux: steady_clock is CLOCK_MONOTONIC in libstdc++ and libc++.
#include "platform/thread_timing.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace kestrova::platform {

void lower_timer_slack_of_this_thread() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void sleep_until(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(deadline.time_since_epoch());
    timespec at{};
    at.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
    at.tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
    if (at.tv_nsec < 0) {
        at.tv_nsec += 1'000'000'000;
        at.tv_sec -= 1;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace kestrova::platform
