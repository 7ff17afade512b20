// Windows: steady_clock is QueryPerformanceCounter in libstdc++ (MinGW-w64). Sleeps use a
// waitable timer of the thread's own; a high-resolution one (Windows 10 1803 and later)
// wakes within about a millisecond without changing the system-wide timer period. An
// interruptible sleep waits on that timer and on a manual-reset event of the interrupt at once.
#include "platform/thread_timing.h"

#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace kestrova::platform {
namespace {

// Not in every SDK's headers yet.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

class ThreadTimer {
  public:
    ThreadTimer() {
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
        high_resolution_ = handle_ != nullptr;
        if (!handle_) handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    ~ThreadTimer() {
        if (handle_) CloseHandle(handle_);
    }

    bool high_resolution() const { return high_resolution_; }

    // False when the timer cannot be used; the caller sleeps another way.
    bool wait_for(std::chrono::nanoseconds duration) {
        if (!arm(duration)) return false;
        return WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
    }

    enum class Outcome { elapsed, interrupted, unusable };
    // As wait_for, ending early when `event` is signalled.
    Outcome wait_for(std::chrono::nanoseconds duration, HANDLE event) {
        if (!arm(duration)) return Outcome::unusable;
        const HANDLE handles[2] = {handle_, event};
        switch (WaitForMultipleObjects(2, handles, FALSE, INFINITE)) {
            case WAIT_OBJECT_0:
                return Outcome::elapsed;
            case WAIT_OBJECT_0 + 1:
                CancelWaitableTimer(handle_);
                return Outcome::interrupted;
            default:
                return Outcome::unusable;
        }
    }

  private:
    bool arm(std::chrono::nanoseconds duration) {
        if (!handle_) return false;
        // Relative due times are negative, in 100 ns units, rounded up so it never ends early.
        LARGE_INTEGER due{};
        due.QuadPart = -((duration.count() + 99) / 100);
        return SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE) != 0;
    }

    HANDLE handle_ = nullptr;
    bool high_resolution_ = false;
};

ThreadTimer& this_thread_timer() {
    thread_local ThreadTimer timer;
    return timer;
}

// The 1 ms system timer period, for this thread's lifetime only (the playback's).
class FineTimerPeriod {
  public:
    FineTimerPeriod() : taken_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    FineTimerPeriod(const FineTimerPeriod&) = delete;
    FineTimerPeriod& operator=(const FineTimerPeriod&) = delete;
    ~FineTimerPeriod() {
        if (taken_) timeEndPeriod(1);
    }

  private:
    bool taken_;
};

// Whole milliseconds up to `deadline`, rounded up, for the waits that have no finer timer.
DWORD milliseconds_until(std::chrono::steady_clock::time_point deadline,
                         std::chrono::steady_clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

}  // namespace

struct SleepInterrupt::Waiter {
    std::atomic<bool> set{false};
    // Manual-reset, so it stays signalled for every later wait; null when none could be made.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Waiter() {
        if (event) CloseHandle(event);
    }
};

SleepInterrupt::SleepInterrupt() : waiter_(std::make_unique<Waiter>()) {}
SleepInterrupt::~SleepInterrupt() = default;

void SleepInterrupt::interrupt() noexcept {
    waiter_->set.store(true);
    if (waiter_->event) SetEvent(waiter_->event);
}

bool SleepInterrupt::interrupted() const noexcept {
    return waiter_->set.load();
}

void lower_timer_slack_of_this_thread() {
    if (this_thread_timer().high_resolution()) return;
    thread_local FineTimerPeriod period;
}

void sleep_until(std::chrono::steady_clock::time_point deadline) {
    using std::chrono::steady_clock;
    // A timer can fire a little before the deadline as the steady clock counts it.
    for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
        if (!this_thread_timer().wait_for(deadline - now)) std::this_thread::sleep_until(deadline);
    }
}

bool sleep_until(std::chrono::steady_clock::time_point deadline, SleepInterrupt& interrupt) {
    using std::chrono::steady_clock;
    const HANDLE event = interrupt.waiter_->event;
    if (!event) {
        // No event to wait on: sleep in short slices and look at the flag between them.
        for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
            if (interrupt.interrupted()) return false;
            sleep_until(std::min(deadline, now + std::chrono::milliseconds(5)));
        }
        return true;
    }
    for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
        if (interrupt.interrupted()) return false;
        switch (this_thread_timer().wait_for(deadline - now, event)) {
            case ThreadTimer::Outcome::elapsed:
                break;
            case ThreadTimer::Outcome::interrupted:
                return false;
            case ThreadTimer::Outcome::unusable:
                if (WaitForSingleObject(event, milliseconds_until(deadline, now)) == WAIT_OBJECT_0)
                    return false;
                break;
        }
    }
    return true;
}

}  // namespace kestrova::platform
