#pragma once

#include <functional>

#include "input_types.h"

namespace kestrova::platform {

// A system-wide keyboard hook: run() hands every key press (not releases) to on_press on
// the calling thread and blocks until stop(), the loss of the display (reported once by the
// platform) or a failure (std::runtime_error).
class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;
    virtual void run(const std::function<void(const KeyStroke&)>& on_press) = 0;
    virtual void stop() = 0;
};

}  // namespace kestrova::platform
