#include "fake_mouse_hook.h"

#include <stdexcept>

namespace kestrova::platform::fake {

void FakeMouseHook::run(const MouseHookCallbacks& callbacks) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
        if (stopped_) return;
        Input input = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        if (input.kind == Input::Kind::failure) {
            lock.lock();
            busy_ = false;
            changed_.notify_all();
            throw std::runtime_error(input.failure);
        }
        if (input.kind == Input::Kind::move && callbacks.on_move) callbacks.on_move(input.x, input.y);
        if (input.kind == Input::Kind::button && callbacks.on_button)
            callbacks.on_button(input.x, input.y, input.button, input.pressed);
        if (input.kind == Input::Kind::scroll && callbacks.on_scroll)
            callbacks.on_scroll(input.x, input.y, input.dx, input.dy);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void FakeMouseHook::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

void FakeMouseHook::push(Input input) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(input));
    changed_.notify_all();
}

void FakeMouseHook::inject_move(double x, double y) {
    push({Input::Kind::move, x, y, MouseButton::left, false, {}});
}

void FakeMouseHook::inject_button(double x, double y, MouseButton button, bool pressed) {
    push({Input::Kind::button, x, y, button, pressed, {}});
}

void FakeMouseHook::inject_scroll(double x, double y, int dx, int dy) {
    push({Input::Kind::scroll, x, y, MouseButton::left, false, {}, dx, dy});
}

void FakeMouseHook::inject_failure(const std::string& what) {
    push({Input::Kind::failure, 0, 0, MouseButton::left, false, what});
}

void FakeMouseHook::wait_until_delivered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || (queue_.empty() && !busy_); });
}

}  // namespace kestrova::platform::fake
