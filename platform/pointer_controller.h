#pragma once

#include "input_types.h"

namespace kestrova::platform {

// Synthetic pointer input. Every operation takes effect system-wide at once; failures
// throw std::runtime_error. Used by one thread at a time.
class PointerController {
public:
    virtual ~PointerController() = default;
    virtual ScreenPoint position() = 0;
    virtual void move_to(double x, double y) = 0;
    virtual void press(MouseButton button) = 0;
    virtual void release(MouseButton button) = 0;
};

}  // namespace kestrova::platform
