#pragma once

#include "platform/device_input.h"
#include "win32_hook_thread.h"

namespace kestrova::platform::win32 {

// A mouse event from a device, as the low-level hook tells it apart: without the flag that
// SendInput (this process's or another's) sets, and, for a move, to somewhere the pointer is
// not yet (SetCursorPos has moved the pointer already when anything reports it).
struct DeviceMouseEvent {};

// WH_MOUSE_LL on a thread of its own, passing on only the events a device made.
class Win32DeviceInputWatch final : public DeviceInputWatch {
  public:
    Win32DeviceInputWatch();
    void run(const std::function<void()>& on_device_input) override;
    void stop() override { hook_.stop(); }

  private:
    HookThread<DeviceMouseEvent> hook_;
};

}  // namespace kestrova::platform::win32
