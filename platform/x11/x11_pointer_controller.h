#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/pointer_controller.h"
#include "x11_connection.h"

namespace kestrova::platform::x11 {

// Synthetic pointer and key input through XTEST on a connection of its own. Every operation
// is flushed at once, and a press or release has reached the server when it returns; a lost
// connection makes operations throw. A key types its keysym: one on a key's Shift level only
// ("+" on the "=" key) is pressed with Shift; one on no key's first two levels is bound to a
// spare key code while it is held, and the map is put back at its release, by whichever
// controller of the process releases it (the program's exit makes one of its own).
class X11PointerController final : public PointerController {
  public:
    // Throws std::runtime_error without a display or without the XTEST extension.
    X11PointerController();

    ScreenPoint position() override;
    void move_to(double x, double y) override;
    void press(MouseButton button) override;
    void release(MouseButton button) override;
    void scroll(int dx, int dy) override;
    void press_key(const std::string& key) override;
    void release_key(const std::string& key) override;
    ~X11PointerController() override;

  private:
    struct HeldKey {
        unsigned char keycode = 0;
        bool bound_to_spare = false;
        const X11PointerController* owner = nullptr;  // the controller that pressed it
    };
    struct HeldKeys {
        std::mutex mutex;
        std::map<std::string, HeldKey> by_name;
    };
    static HeldKeys& held_keys();

    void flush();
    void press_or_release(MouseButton button, bool pressed);
    void click_button(unsigned int x_button);
    void fake_key(unsigned char keycode, bool pressed);
    // Whether Shift is down (held by the macro, or by a person) now.
    bool shift_in_effect();
    void unbind(unsigned char keycode);

    X11Connection connection_{"pointer controller"};
};

}  // namespace kestrova::platform::x11
