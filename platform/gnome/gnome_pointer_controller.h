#pragma once

#include <map>
#include <string>

#include "platform/pointer_controller.h"
#include "shell_bus.h"

namespace kestrova::platform::gnome {

// Synthetic pointer and key input through the extension's virtual devices, on a connection
// of its own: every operation has been carried out by the shell when it returns. A move lands
// on the exact pixel, clamped to the screen. A key types its keysym in the current layout; a
// name without one is ignored. Whatever this controller still holds when it goes is released
// by the extension as the connection closes.
class GnomePointerController final : public PointerController {
  public:
    // Throws std::runtime_error when the extension does not answer.
    GnomePointerController();

    ScreenPoint position() override;
    void move_to(double x, double y) override;
    void press(MouseButton button) override;
    void release(MouseButton button) override;
    void scroll(int dx, int dy) override;
    void press_key(const std::string& key) override;
    void release_key(const std::string& key) override;

  private:
    ShellBus bus_;
    std::map<std::string, unsigned long> held_keys_;  // the keysym each press sent
};

}  // namespace kestrova::platform::gnome
