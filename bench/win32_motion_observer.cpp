#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "motion_observer.h"

namespace kestrova::bench {

// A low-level hook procedure has no user pointer; one observer at a time. Named outside the
// unnamed namespace, as the observer's Impl holds one.
struct HookState {
    std::mutex mutex;
    bool armed = false;
    long seen = 0;
    std::vector<unsigned long> times_ms;
};

namespace {

HookState* hook_state = nullptr;

LRESULT CALLBACK on_mouse(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && message == WM_MOUSEMOVE && hook_state != nullptr) {
        const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        std::lock_guard lock(hook_state->mutex);
        ++hook_state->seen;
        if (hook_state->armed) hook_state->times_ms.push_back(event->time);
    }
    return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

struct MotionObserver::Impl {
    HookState state;
    std::thread thread;
    DWORD thread_id = 0;
    std::mutex started_mutex;
    std::condition_variable started;
    bool ready = false;
};

MotionObserver::MotionObserver() : impl_(std::make_unique<Impl>()) {
    hook_state = &impl_->state;
    impl_->thread = std::thread([impl = impl_.get()] {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // gives the thread its queue
        const HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, on_mouse, GetModuleHandleW(nullptr), 0);
        if (hook == nullptr) std::fprintf(stderr, "observer: no mouse hook (%lu)\n", GetLastError());
        {
            std::lock_guard lock(impl->started_mutex);
            impl->thread_id = GetCurrentThreadId();
            impl->ready = true;
        }
        impl->started.notify_all();
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        if (hook != nullptr) UnhookWindowsHookEx(hook);
    });
    std::unique_lock lock(impl_->started_mutex);
    impl_->started.wait(lock, [this] { return impl_->ready; });
}

MotionObserver::~MotionObserver() {
    PostThreadMessageW(impl_->thread_id, WM_QUIT, 0, 0);
    impl_->thread.join();
    hook_state = nullptr;
}

long MotionObserver::seen() {
    std::lock_guard lock(impl_->state.mutex);
    return impl_->state.seen;
}

void MotionObserver::arm() {
    std::lock_guard lock(impl_->state.mutex);
    impl_->state.times_ms.clear();
    impl_->state.armed = true;
}

std::vector<unsigned long> MotionObserver::disarm() {
    std::lock_guard lock(impl_->state.mutex);
    impl_->state.armed = false;
    return std::move(impl_->state.times_ms);
}

}  // namespace kestrova::bench
