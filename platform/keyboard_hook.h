#pragma once

#include <functional>

#include "input_types.h"

namespace kestrova::platform {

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
};

}  // namespace kestrova::platform
