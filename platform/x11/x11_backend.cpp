#include <stdexcept>

#include "platform/backend.h"
#include "x11_mouse_hook.h"

namespace kestrova::platform {

std::unique_ptr<MouseHook> create_mouse_hook() { return std::make_unique<x11::X11MouseHook>(); }

std::unique_ptr<KeyboardHook> create_keyboard_hook() {
    throw std::runtime_error("keyboard hook not implemented yet");
}

std::unique_ptr<PointerController> create_pointer_controller() {
    throw std::runtime_error("pointer controller not implemented yet");
}

}  // namespace kestrova::platform
