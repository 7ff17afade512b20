#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrova::platform::win32 {

// A low-level hook (WH_MOUSE_LL, WH_KEYBOARD_LL) installed on a thread of its own that runs
// the message loop the hook needs. Windows silently removes a low-level hook whose procedure
// takes too long (LowLevelHooksTimeout), so the procedure only copies the event into a
// queue, and the thread runs at time-critical priority so that a busy machine does not keep
// it from answering in time; run() hands the queued events to `deliver` on the calling
// thread, one at a time, until stop().
// `Capture` is a plain function called inside the hook procedure: it returns false for
// events nobody wants and must do nothing slow.
template <typename Event>
class HookThread {
  public:
    using Capture = bool (*)(WPARAM message, LPARAM data, Event& event);

    HookThread(int hook_kind, Capture capture) : hook_kind_(hook_kind), capture_(capture) {}
    HookThread(const HookThread&) = delete;
    HookThread& operator=(const HookThread&) = delete;
    ~HookThread() { stop(); }

    // Throws std::runtime_error when the hook cannot be installed.
    void run(const std::function<void(const Event&)>& deliver) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
        }
        std::thread hook_thread([this] { hook_loop(); });
        std::string failure;
        try {
            failure = deliver_until_stopped(deliver);
        } catch (...) {
            stop();
            hook_thread.join();
            throw;
        }
        stop();
        hook_thread.join();
        if (!failure.empty()) throw std::runtime_error(failure);
    }

    // Safe from any thread, also before run(); run() returns soon after.
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (hook_thread_id_ != 0) PostThreadMessageW(hook_thread_id_, WM_QUIT, 0, 0);
        changed_.notify_all();
    }

    // The hook thread's priority as the system reports it from inside that thread, once it
    // runs; THREAD_PRIORITY_ERROR_RETURN before.
    int hook_thread_priority() {
        std::lock_guard lock(mutex_);
        return hook_thread_priority_;
    }

  private:
    // The hook's failure to install, or "" after stop().
    std::string deliver_until_stopped(const std::function<void(const Event&)>& deliver) {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock,
                          [this] { return stopped_ || !events_.empty() || !failure_.empty(); });
            if (!failure_.empty()) return failure_;
            if (stopped_) return {};
            const Event event = events_.front();
            events_.pop_front();
            lock.unlock();
            deliver(event);
            lock.lock();
        }
    }

    void hook_loop() {
        MSG message{};
        // Gives this thread its message queue before stop() can post to it.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        {
            std::lock_guard lock(mutex_);
            hook_thread_priority_ = GetThreadPriority(GetCurrentThread());
        }
        current_ = this;
        HHOOK hook =
            SetWindowsHookExW(hook_kind_, &HookThread::procedure, GetModuleHandleW(nullptr), 0);
        const DWORD error = hook == nullptr ? GetLastError() : 0;
        {
            std::lock_guard lock(mutex_);
            if (hook == nullptr) {
                failure_ = "cannot install the " +
                           std::string(hook_kind_ == WH_MOUSE_LL ? "mouse" : "keyboard") +
                           " hook (error " + std::to_string(error) + ")";
                changed_.notify_all();
                return;
            }
            hook_thread_id_ = GetCurrentThreadId();
            if (stopped_) PostThreadMessageW(hook_thread_id_, WM_QUIT, 0, 0);
        }
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        {
            // A thread id is reused once its thread ends: stop() must not post there then.
            std::lock_guard lock(mutex_);
            hook_thread_id_ = 0;
        }
        UnhookWindowsHookEx(hook);
        current_ = nullptr;
    }

    static LRESULT CALLBACK procedure(int code, WPARAM message, LPARAM data) {
        HookThread* self = current_;
        Event event{};
        if (code == HC_ACTION && self != nullptr && self->capture_(message, data, event)) {
            try {
                std::lock_guard lock(self->mutex_);
                self->events_.push_back(event);
                self->changed_.notify_one();
            } catch (...) {
                // Out of memory: the event is lost, the system's input goes on.
            }
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    // The hook procedure runs on the thread that installed the hook.
    static inline thread_local HookThread* current_ = nullptr;

    const int hook_kind_;
    const Capture capture_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    bool stopped_ = false;
    std::string failure_;
    DWORD hook_thread_id_ = 0;
    int hook_thread_priority_ = THREAD_PRIORITY_ERROR_RETURN;
};

}  // namespace kestrova::platform::win32
