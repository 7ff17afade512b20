#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/mouse_hook.h"

namespace kestrova::platform::fake {

// A mouse hook driven by a test: inject_*() queue input that run() delivers on its own
// thread, in order, as a real hook would.
class FakeMouseHook final : public MouseHook {
public:
    void run(const MouseHookCallbacks& callbacks) override;
    void stop() override;

    void inject_move(double x, double y);
    void inject_button(double x, double y, MouseButton button, bool pressed);
    void inject_scroll(double x, double y, int dx, int dy);
    // Makes run() throw with this text, as a hook that breaks down does.
    void inject_failure(const std::string& what);
    // Blocks until run() has delivered everything injected so far.
    void wait_until_delivered();

private:
    struct Input {
        enum class Kind { move, button, scroll, failure } kind;
        double x = 0, y = 0;
        MouseButton button = MouseButton::left;
        bool pressed = false;
        std::string failure;
        int dx = 0, dy = 0;
    };
    void push(Input input);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Input> queue_;
    bool busy_ = false;
    bool stopped_ = false;
};

}  // namespace kestrova::platform::fake
