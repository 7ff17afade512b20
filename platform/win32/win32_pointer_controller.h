#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/pointer_controller.h"

namespace kestrova::platform::win32 {

// Moves with SetCursorPos, which takes virtual-desktop pixels as they are (no rounding of
// normalised coordinates); buttons, wheel notches and keys with SendInput, at the pointer's
// position. A key goes with its virtual key and its scan code, so that programs reading
// either see it; a character no key of the layout types on its own (without Shift, Ctrl or
// Alt) goes as that character.
class Win32PointerController final : public PointerController {
  public:
    ScreenPoint position() override;
    void move_to(double x, double y) override;
    void press(MouseButton button) override;
    void release(MouseButton button) override;
    void scroll(int dx, int dy) override;
    void press_key(const std::string& key) override;
    void release_key(const std::string& key) override;

  private:
    // What a press sent, so that its release lets go of the same thing.
    struct SentKey {
        WORD virtual_key = 0;
        wchar_t character = 0;  // sent as a character (KEYEVENTF_UNICODE) when no key types it
    };

    void send_button(MouseButton button, bool pressed);
    void send_key(const SentKey& key, bool pressed);

    // Every key a controller of this process has pressed and not released, by its name.
    struct HeldKeys {
        std::mutex mutex;
        std::map<std::string, SentKey> by_name;
    };
    static HeldKeys& held_keys();
};

}  // namespace kestrova::platform::win32
