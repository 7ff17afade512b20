#pragma once

#include <atomic>

#include "platform/device_input.h"

namespace kestrova::platform::x11 {

// XInput2 raw motion and button events on a connection of its own: raw events come from
// devices only, so a program's XWarpPointer is never one. Events of the XTEST device that
// this process sent itself (see xtest_echoes.h) are left out; another client's XTEST input
// is how a hand arrives under Xvfb and counts.
class X11DeviceInputWatch final : public DeviceInputWatch {
  public:
    X11DeviceInputWatch();
    ~X11DeviceInputWatch() override;
    X11DeviceInputWatch(const X11DeviceInputWatch&) = delete;
    X11DeviceInputWatch& operator=(const X11DeviceInputWatch&) = delete;

    void run(const std::function<void()>& on_device_input) override;
    void stop() override;

  private:
    int wake_fd_ = -1;
    std::atomic<bool> stop_requested_{false};
};

}  // namespace kestrova::platform::x11
