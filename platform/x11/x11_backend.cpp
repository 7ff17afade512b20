#include "x11_backend.h"

#include "x11_device_input_watch.h"
#include "x11_keyboard_hook.h"
#include "x11_mouse_hook.h"
#include "x11_pixel_reader.h"
#include "x11_pointer_controller.h"

namespace kestrova::platform::x11 {

std::unique_ptr<MouseHook> create_mouse_hook() {
    return std::make_unique<X11MouseHook>();
}

std::unique_ptr<KeyboardHook> create_keyboard_hook() {
    return std::make_unique<X11KeyboardHook>();
}

std::unique_ptr<PointerController> create_pointer_controller() {
    return std::make_unique<X11PointerController>();
}

std::unique_ptr<PixelReader> create_pixel_reader() {
    return std::make_unique<X11PixelReader>();
}

std::unique_ptr<DeviceInputWatch> create_device_input_watch() {
    return std::make_unique<X11DeviceInputWatch>();
}

}  // namespace kestrova::platform::x11
