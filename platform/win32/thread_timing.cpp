// Windows: steady_clock is QueryPerformanceCounter in libstdc++ (MinGW-w64). Sleeps use a
// waitable timer of the thread's own; a high-resolution one (Windows 10 1803 and later)
// wakes within about a millisecond without changing the system-wide timer period.
#include "platform/thread_timing.h"

#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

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
        if (!handle_) return false;
        // Relative due times are negative, in 100 ns units, rounded up so it never ends early.
        LARGE_INTEGER due{};
        due.QuadPart = -((duration.count() + 99) / 100);
        if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) return false;
        return WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
    }

  private:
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

}  // namespace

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

}  // namespace kestrova::platform
