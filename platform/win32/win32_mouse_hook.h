#pragma once

#include "platform/mouse_hook.h"
#include "win32_hook_thread.h"

namespace kestrova::platform::win32 {

// One mouse event as the hook procedure copied it: virtual-screen coordinates, so monitors
// left of or above the primary one give negative values.
struct MouseEvent {
    LONG x = 0;
    LONG y = 0;
    enum class Kind { move, button } kind = Kind::move;
    MouseButton button = MouseButton::other;
    bool pressed = false;
};

// WH_MOUSE_LL: sees real and injected (SendInput) input alike.
class Win32MouseHook final : public MouseHook {
  public:
    Win32MouseHook();
    void run(const MouseHookCallbacks& callbacks) override;
    void stop() override { hook_.stop(); }

  private:
    HookThread<MouseEvent> hook_;
};

}  // namespace kestrova::platform::win32
