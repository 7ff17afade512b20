#pragma once

#include "platform/mouse_hook.h"
#include "shell_signal_loop.h"

namespace kestrova::platform::gnome {

// Pointer moves and button changes as the extension reports them while this hook watches:
// every move, and buttons 1-3 from the pointer's button mask, read every 10 ms (a click
// shorter than that may be seen late or not at all). The wheel is not reported.
class GnomeMouseHook final : public MouseHook {
  public:
    void run(const MouseHookCallbacks& callbacks) override;
    void stop() override { loop_.stop(); }

  private:
    ShellSignalLoop loop_;
};

}  // namespace kestrova::platform::gnome
