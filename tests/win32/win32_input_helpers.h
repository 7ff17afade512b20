#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// What the input tests share: injected input, and a hook running on a thread of its own
// whose deliveries the test waits for.
namespace kestrova::testing {

struct VirtualDesktop {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width - 1; }
    int bottom() const { return top + height - 1; }
};

inline VirtualDesktop virtual_desktop() {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

inline POINT cursor_position() {
    POINT point{};
    GetCursorPos(&point);
    return point;
}

// An absolute move over the whole virtual desktop (0..65535 across it).
inline void inject_move_to(int x, int y) {
    const VirtualDesktop desktop = virtual_desktop();
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(x - desktop.left, 65535, desktop.width - 1);
    input.mi.dy = MulDiv(y - desktop.top, 65535, desktop.height - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    SendInput(1, &input, sizeof input);
}

inline void inject_mouse_flags(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

inline void inject_key(WORD virtual_key, bool pressed) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = pressed ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

// Runs `run` (a hook's run()) on a thread and collects what it delivers.
template <typename Event>
class Deliveries {
  public:
    void add(const Event& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }

    // True once `done` holds for the events delivered so far; false after the deadline.
    bool wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return done(events_); });
    }

    std::vector<Event> taken() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Repeats `probe` until something is delivered: a low-level hook sees only input sent
// after it was installed, and run() has no other way of saying that it is.
template <typename Event>
bool wait_for_hook(Deliveries<Event>& deliveries, const std::function<void()>& probe) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        probe();
        if (deliveries.wait_until([](const auto& events) { return !events.empty(); },
                                  std::chrono::milliseconds(200)))
            return true;
    }
    return false;
}

}  // namespace kestrova::testing
