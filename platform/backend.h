#pragma once

#include <memory>

#include "device_input.h"
#include "keyboard_hook.h"
#include "mouse_hook.h"
#include "pointer_controller.h"
#include "screen_pixels.h"

// The real backend of the system this build targets; each OS folder defines these.
// Creating an object does not touch the OS yet: failures surface from its operations
// (run(), or the first pointer operation) so the caller decides what a failure means.
namespace kestrova::platform {

std::unique_ptr<MouseHook> create_mouse_hook();
std::unique_ptr<KeyboardHook> create_keyboard_hook();
// Throws std::runtime_error when no pointer can be driven (no display, no permission).
std::unique_ptr<PointerController> create_pointer_controller();
std::unique_ptr<DeviceInputWatch> create_device_input_watch();
// Throws std::runtime_error when the screen cannot be read (no display).
std::unique_ptr<PixelReader> create_pixel_reader();

}  // namespace kestrova::platform
