#pragma once

#include <chrono>
#include <memory>

namespace kestrova::platform {

// Asks the OS to wake the calling thread from timed sleeps as close to their deadline as
// it can (Linux: a timer slack of 1 ns instead of the default 50 us).
void lower_timer_slack_of_this_thread();

// Sleeps until the steady clock reaches `deadline` (an absolute deadline, so a sleep that
// is interrupted or starts late still ends on time).
void sleep_until(std::chrono::steady_clock::time_point deadline);

// A one-way signal that cuts sleeps short: once `interrupt` was called (from any thread),
// every sleep on it that is under way ends at once and every later one returns at once.
class SleepInterrupt {
  public:
    SleepInterrupt();
    ~SleepInterrupt();
    SleepInterrupt(const SleepInterrupt&) = delete;
    SleepInterrupt& operator=(const SleepInterrupt&) = delete;

    // Never throws.
    void interrupt() noexcept;
    bool interrupted() const noexcept;

    struct Waiter;  // the platform's half

  private:
    friend bool sleep_until(std::chrono::steady_clock::time_point, SleepInterrupt&);
    std::unique_ptr<Waiter> waiter_;
};

// Sleeps as sleep_until above, with the same precision, until the deadline or until
// `interrupt` is set, whichever comes first; true when the deadline was reached.
bool sleep_until(std::chrono::steady_clock::time_point deadline, SleepInterrupt& interrupt);

}  // namespace kestrova::platform
