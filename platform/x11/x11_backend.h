#pragma once

#include <memory>
#include <optional>

#include "platform/backend.h"
#include "platform/screen.h"

// The X11 backend's objects, for the session's pick (platform/session/).
namespace kestrova::platform::x11 {

std::unique_ptr<MouseHook> create_mouse_hook();
std::unique_ptr<KeyboardHook> create_keyboard_hook();
std::unique_ptr<PointerController> create_pointer_controller();
std::unique_ptr<DeviceInputWatch> create_device_input_watch();
std::unique_ptr<PixelReader> create_pixel_reader();
std::optional<ScreenSize> screen_size();

}  // namespace kestrova::platform::x11
