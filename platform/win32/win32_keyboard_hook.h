#pragma once

#include "platform/keyboard_hook.h"
#include "win32_hook_thread.h"
#include "win32_key_stroke.h"

namespace kestrova::platform::win32 {

// WH_KEYBOARD_LL, presses and releases; the character is worked out on run()'s thread, not
// in the hook procedure.
class Win32KeyboardHook final : public KeyboardHook {
  public:
    Win32KeyboardHook();
    using KeyboardHook::run;
    void run(const KeyboardHookCallbacks& callbacks) override;
    void stop() override { hook_.stop(); }

  private:
    HookThread<KeyDown> hook_;
};

}  // namespace kestrova::platform::win32
