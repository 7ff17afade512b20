#pragma once

#include "platform/pointer_controller.h"
#include "x11_connection.h"

namespace kestrova::platform::x11 {

// Synthetic pointer input through XTEST on a connection of its own. Every operation is
// flushed at once, and a press or release has reached the server when it returns; a lost
// connection makes operations throw.
class X11PointerController final : public PointerController {
  public:
    // Throws std::runtime_error without a display or without the XTEST extension.
    X11PointerController();

    ScreenPoint position() override;
    void move_to(double x, double y) override;
    void press(MouseButton button) override;
    void release(MouseButton button) override;

  private:
    void flush();
    void press_or_release(MouseButton button, bool pressed);

    X11Connection connection_{"pointer controller"};
};

}  // namespace kestrova::platform::x11
