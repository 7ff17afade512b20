#pragma once

#include "platform/pointer_controller.h"

namespace kestrova::platform::win32 {

// Moves with SetCursorPos, which takes virtual-desktop pixels as they are (no rounding of
// normalised coordinates); buttons with SendInput, at the pointer's position.
class Win32PointerController final : public PointerController {
  public:
    ScreenPoint position() override;
    void move_to(double x, double y) override;
    void press(MouseButton button) override;
    void release(MouseButton button) override;

  private:
    void send_button(MouseButton button, bool pressed);
};

}  // namespace kestrova::platform::win32
