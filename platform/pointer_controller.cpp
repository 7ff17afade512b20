#include "pointer_controller.h"

#include <stdexcept>

namespace kestrova::platform {

// Pointers that only move and click (test doubles, the path preview's tracer) need not know
// about wheels and keys; playing such input on them fails as any broken pointer does.
void PointerController::scroll(int, int) {
    throw std::runtime_error("this pointer has no wheel");
}

void PointerController::press_key(const std::string&) {
    throw std::runtime_error("this pointer cannot press keys");
}

void PointerController::release_key(const std::string&) {
    throw std::runtime_error("this pointer cannot press keys");
}

}  // namespace kestrova::platform
