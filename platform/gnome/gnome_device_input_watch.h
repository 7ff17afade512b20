#pragma once

#include "platform/device_input.h"
#include "shell_signal_loop.h"

namespace kestrova::platform::gnome {

// A hand on the mouse, as far as the shell shows it: every move and button change the
// extension reports that this process's own pointer controller did not send (see
// own_shell_input.h). Another program's synthetic input counts as a hand.
class GnomeDeviceInputWatch final : public DeviceInputWatch {
  public:
    void run(const std::function<void()>& on_device_input) override;
    void stop() override { loop_.stop(); }

  private:
    ShellSignalLoop loop_;
};

}  // namespace kestrova::platform::gnome
