#pragma once

#include <functional>

namespace kestrova::platform {

// Input from the pointing devices a person holds: the pointer moving, a button or a wheel.
// What this process sends itself is left out, and so is a program moving the pointer
// (XWarpPointer, SetCursorPos); another program's synthetic device input counts as a hand.
// run() calls on_device_input on the calling thread for every such event (many a second
// while a hand moves) and blocks until stop(), the loss of the display, or a failure
// (std::runtime_error, before any event).
class DeviceInputWatch {
  public:
    virtual ~DeviceInputWatch() = default;
    virtual void run(const std::function<void()>& on_device_input) = 0;
    // Safe to call from any thread, even before run(); run() returns soon after.
    virtual void stop() = 0;
};

}  // namespace kestrova::platform
