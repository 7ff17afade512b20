// Linux: steady_clock is CLOCK_MONOTONIC in libstdc++ and libc++. An interruptible sleep is a
// futex wait with an absolute CLOCK_MONOTONIC deadline (FUTEX_WAIT_BITSET counts on that
// clock), which honours the thread's timer slack exactly as clock_nanosleep does.
#include "platform/thread_timing.h"

#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace kestrova::platform {
namespace {

timespec timespec_of(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(deadline.time_since_epoch());
    timespec at{};
    at.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
    at.tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
    if (at.tv_nsec < 0) {
        at.tv_nsec += 1'000'000'000;
        at.tv_sec -= 1;
    }
    return at;
}

long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value,
           const timespec* deadline, std::uint32_t bits) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word),
                   operation | FUTEX_PRIVATE_FLAG, value, deadline, nullptr, bits);
}

}  // namespace

struct SleepInterrupt::Waiter {
    std::atomic<std::uint32_t> set{0};
};

SleepInterrupt::SleepInterrupt() : waiter_(std::make_unique<Waiter>()) {}
SleepInterrupt::~SleepInterrupt() = default;

void SleepInterrupt::interrupt() noexcept {
    waiter_->set.store(1);
    futex(waiter_->set, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

bool SleepInterrupt::interrupted() const noexcept {
    return waiter_->set.load() != 0;
}

void lower_timer_slack_of_this_thread() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void sleep_until(std::chrono::steady_clock::time_point deadline) {
    const timespec at = timespec_of(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

bool sleep_until(std::chrono::steady_clock::time_point deadline, SleepInterrupt& interrupt) {
    const timespec at = timespec_of(deadline);
    std::atomic<std::uint32_t>& set = interrupt.waiter_->set;
    for (;;) {
        // Sleeps only while the word still reads 0, so a wake between this load and the wait
        // is never lost.
        if (set.load() != 0) return false;
        if (futex(set, FUTEX_WAIT_BITSET, 0, &at, FUTEX_BITSET_MATCH_ANY) == 0) continue;
        if (errno == ETIMEDOUT) return true;
        // EINTR (a signal) and EAGAIN (the word changed): look again.
        if (errno != EINTR && errno != EAGAIN) {
            // A futex that cannot be used at all: sleep the plain way, without the early end.
            sleep_until(deadline);
            return set.load() == 0;
        }
    }
}

}  // namespace kestrova::platform
