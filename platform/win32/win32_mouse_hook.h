#pragma once

#include "platform/mouse_hook.h"
#include "win32_hook_thread.h"

namespace kestrova::platform::win32 {

// One mouse event as the hook procedure copied it: virtual-screen coordinates, so monitors
// left of or above the primary one give negative values.
struct MouseEvent {
    LONG x = 0;
    LONG y = 0;
    enum class Kind { move, button, wheel, horizontal_wheel } kind = Kind::move;
    MouseButton button = MouseButton::other;
    bool pressed = false;
    int wheel_delta = 0;  // in WHEEL_DELTA units of 120 to a notch; away from the user or right
};

// WH_MOUSE_LL: sees real and injected (SendInput) input alike. Wheels that turn in finer
// steps than WHEEL_DELTA are reported once their steps add up to a whole notch.
class Win32MouseHook final : public MouseHook {
  public:
    Win32MouseHook();
    void run(const MouseHookCallbacks& callbacks) override;
    void stop() override { hook_.stop(); }

  private:
    HookThread<MouseEvent> hook_;
};

}  // namespace kestrova::platform::win32
