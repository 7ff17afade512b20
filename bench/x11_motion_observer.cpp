#include <cstdio>
#include <mutex>
#include <thread>

#include "motion_observer.h"

// Last: Xlib's macros clash with the headers above.
#include "platform/x11/record_session.h"

namespace kestrova::bench {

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
