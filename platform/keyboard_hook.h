#pragma once

#include <functional>
#include <map>
#include <string>

#include "input_types.h"

namespace kestrova::platform {

// The keys the hotkeys are bound to: the hotkey ("record", "playback", "mark") to its key
// text ("F2", "A").
using HotkeyKeys = std::map<std::string, std::string>;

struct KeyboardHookCallbacks {
    std::function<void(const KeyStroke&)> on_press;
    std::function<void(const KeyStroke&)> on_release;
};

// A system-wide keyboard hook: run() hands every key press and release to the callbacks on
// the calling thread and blocks until stop(), the loss of the display (reported once by the
// platform) or a failure (std::runtime_error). A key held down may be reported pressed
// again and again (the system's auto-repeat) before its one release.
class KeyboardHook {
  public:
    virtual ~KeyboardHook() = default;
    virtual void run(const KeyboardHookCallbacks& callbacks) = 0;
    // Presses only, for callers that need nothing else.
    void run(const std::function<void(const KeyStroke&)>& on_press) {
        run(KeyboardHookCallbacks{on_press, {}});
    }
    virtual void stop() = 0;
    // A hook that sees every key ignores this. One that sees only the keys it grabs (GNOME on
    // Wayland) grabs these in place of what it grabbed before, and reports a press of one as
    // that key's press and release. Any thread, before or during run(); returns at once.
    virtual void grab_hotkeys(const HotkeyKeys& keys) { (void)keys; }
};

}  // namespace kestrova::platform
