#pragma once

#include <mutex>

#include "platform/keyboard_hook.h"
#include "shell_signal_loop.h"

namespace kestrova::platform::gnome {

// On GNOME's Wayland session no program sees the keys typed into another: this hook grabs
// the hotkeys' keys through the extension, and reports each press of one as its key's press
// and release (with the pointer where it was). No other key is ever reported.
class GnomeKeyboardHook final : public KeyboardHook {
  public:
    using KeyboardHook::run;
    void run(const KeyboardHookCallbacks& callbacks) override;
    void stop() override { loop_.stop(); }
    void grab_hotkeys(const HotkeyKeys& keys) override;

  private:
    // Asks the extension for the wanted keys; a key it refuses (one another program holds)
    // is left out and the others are grabbed. Returns what was grabbed.
    HotkeyKeys grab(ShellBus& bus);

    ShellSignalLoop loop_;
    std::mutex mutex_;
    HotkeyKeys wanted_;
    HotkeyKeys grabbed_;  // the loop's thread only
};

}  // namespace kestrova::platform::gnome
