#pragma once

#include <string>

#include "input_types.h"

namespace kestrova::platform {

// Synthetic pointer and key input. Every operation takes effect system-wide at once; failures
// throw std::runtime_error. Used by one thread at a time.
class PointerController {
public:
    virtual ~PointerController() = default;
    virtual ScreenPoint position() = 0;
    virtual void move_to(double x, double y) = 0;
    virtual void press(MouseButton button) = 0;
    virtual void release(MouseButton button) = 0;

    // One wheel notch where the pointer is (see MouseHookCallbacks::on_scroll for the signs).
    virtual void scroll(int dx, int dy);
    // A key by the name a recording gives it (recorded_key_name in key_names.h). A name the
    // system cannot press is ignored; a release always lets go of what the press held.
    virtual void press_key(const std::string& key);
    virtual void release_key(const std::string& key);
};

}  // namespace kestrova::platform
