#pragma once

#include <functional>

#include "input_types.h"

namespace kestrova::platform {

struct MouseHookCallbacks {
    std::function<void(double x, double y)> on_move;
    std::function<void(double x, double y, MouseButton button, bool pressed)> on_button;
    // One wheel notch: dy 1 away from the user, -1 toward; dx 1 right, -1 left.
    std::function<void(double x, double y, int dx, int dy)> on_scroll;
};

// A system-wide mouse hook. run() delivers every pointer motion, button change and wheel
// notch, with root-window coordinates, to the callbacks on the calling thread, one at a time,
// and blocks until stop() is called, the display goes away (the platform reports that once for
// the whole program) or the hook fails (then it throws std::runtime_error).
class MouseHook {
public:
    virtual ~MouseHook() = default;
    virtual void run(const MouseHookCallbacks& callbacks) = 0;
    // Safe to call from any thread; run() returns soon after.
    virtual void stop() = 0;
};

}  // namespace kestrova::platform
