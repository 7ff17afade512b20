#pragma once

#include "platform/keyboard_hook.h"
#include "record_session.h"

namespace kestrova::platform::x11 {

// Every key press and release on the X server, through RECORD. A key is reported with its
// keysym's name as `named_key` ("F2", "Escape", "space", "a", "exclam") and, for keys that
// produce a printable character, that character (UTF-8), both as the modifiers in force
// select; `recorded_key` names the keysym the key gives without modifiers.
class X11KeyboardHook final : public KeyboardHook {
  public:
    X11KeyboardHook();
    using KeyboardHook::run;
    void run(const KeyboardHookCallbacks& callbacks) override;
    void stop() override { session_.stop(); }

  private:
    RecordSession session_;
};

}  // namespace kestrova::platform::x11
