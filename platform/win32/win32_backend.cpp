#include "platform/backend.h"
#include "platform/input_backend.h"
#include "win32_device_input_watch.h"
#include "win32_keyboard_hook.h"
#include "win32_mouse_hook.h"
#include "win32_pixel_reader.h"
#include "win32_pointer_controller.h"

namespace kestrova::platform {

std::unique_ptr<MouseHook> create_mouse_hook() {
    return std::make_unique<win32::Win32MouseHook>();
}

std::unique_ptr<KeyboardHook> create_keyboard_hook() {
    return std::make_unique<win32::Win32KeyboardHook>();
}

std::unique_ptr<PointerController> create_pointer_controller() {
    return std::make_unique<win32::Win32PointerController>();
}

std::unique_ptr<DeviceInputWatch> create_device_input_watch() {
    return std::make_unique<win32::Win32DeviceInputWatch>();
}

std::unique_ptr<PixelReader> create_pixel_reader() {
    return std::make_unique<win32::Win32PixelReader>();
}

}  // namespace kestrova::platform

namespace kestrova::platform {

InputBackend input_backend() {
    return InputBackend::windows;
}

}  // namespace kestrova::platform
