#pragma once

#include <chrono>

namespace kestrova::platform {

// Asks the OS to wake the calling thread from timed sleeps as close to their deadline as
// it can (Linux: a timer slack of 1 ns instead of the default 50 us).
void lower_timer_slack_of_this_thread();

// Sleeps until the steady clock reaches `deadline` (an absolute deadline, so a sleep that
// is interrupted or starts late still ends on time).
void sleep_until(std::chrono::steady_clock::time_point deadline);

}  // namespace kestrova::platform
