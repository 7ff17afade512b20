#include "platform/backend.h"
#include "x11_device_input_watch.h"
#include "x11_keyboard_hook.h"
#include "x11_mouse_hook.h"
#include "x11_pixel_reader.h"
#include "x11_pointer_controller.h"

namespace kestrova::platform {

std::unique_ptr<MouseHook> create_mouse_hook() {
    return std::make_unique<x11::X11MouseHook>();
}

std::unique_ptr<KeyboardHook> create_keyboard_hook() {
    return std::make_unique<x11::X11KeyboardHook>();
}

std::unique_ptr<PointerController> create_pointer_controller() {
    return std::make_unique<x11::X11PointerController>();
}

std::unique_ptr<PixelReader> create_pixel_reader() {
    return std::make_unique<x11::X11PixelReader>();
}

}  // namespace kestrova::platform

namespace kestrova::platform {

std::unique_ptr<DeviceInputWatch> create_device_input_watch() {
    return std::make_unique<x11::X11DeviceInputWatch>();
}

}  // namespace kestrova::platform
