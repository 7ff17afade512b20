#include "fidelity_macro.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

// Last: Xlib's macros clash with the headers above.
#include "platform/x11/record_session.h"

namespace kestrova::bench {

EventList fidelity_events() {
    EventList events;
    for (int i = 0; i < MOVES; ++i)
        events.push_back({{"type", "move"},
                          {"x", i % 2 == 0 ? LEFT_X : RIGHT_X},
                          {"y", Y},
                          {"timestamp", i * GAP_S}});
    return events;
}

IterationFigures iteration_figures(const std::vector<unsigned long>& times_ms) {
    // Inside an iteration the longest pause between updates is one gap less a path (about
    // 32 ms); between iterations the worker pauses 100 to 300 ms.
    constexpr unsigned long SPLIT_MS = 75;
    IterationFigures result;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= times_ms.size(); ++i) {
        if (i < times_ms.size() && times_ms[i] - times_ms[i - 1] <= SPLIT_MS) continue;
        const std::size_t count = i - begin;
        if (count == static_cast<std::size_t>(UPDATES_PER_ITERATION))
            result.figures.push_back(static_cast<double>(times_ms[i - 1] - times_ms[begin]) /
                                     1000.0 / IDEAL_S);
        else
            ++result.incomplete;
        begin = i;
    }
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct MotionObserver::Impl {
    platform::x11::RecordSession session{MotionNotify, MotionNotify};
    std::thread thread;
    std::mutex mutex;
    bool armed = false;
    long seen = 0;
    std::vector<unsigned long> times_ms;
};

MotionObserver::MotionObserver() : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([impl = impl_.get()] {
        try {
            impl->session.run([impl](const xEvent& event) {
                std::lock_guard lock(impl->mutex);
                ++impl->seen;
                if (impl->armed) impl->times_ms.push_back(event.u.keyButtonPointer.time);
            });
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "observer: %s\n", failure.what());
        }
    });
}

MotionObserver::~MotionObserver() {
    impl_->session.stop();
    impl_->thread.join();
}

long MotionObserver::seen() {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

void MotionObserver::arm() {
    std::lock_guard lock(impl_->mutex);
    impl_->times_ms.clear();
    impl_->armed = true;
}

std::vector<unsigned long> MotionObserver::disarm() {
    std::lock_guard lock(impl_->mutex);
    impl_->armed = false;
    return std::move(impl_->times_ms);
}

}  // namespace kestrova::bench
