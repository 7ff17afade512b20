#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/backend.h"
#include "platform/screen.h"

// The GNOME Wayland backend: input through Kestrova's GNOME Shell extension on the session
// bus. Picked at start (platform/session/) when the extension answers there.
namespace kestrova::platform::gnome {

std::unique_ptr<MouseHook> create_mouse_hook();
std::unique_ptr<KeyboardHook> create_keyboard_hook();
std::unique_ptr<PointerController> create_pointer_controller();
// Moves and button changes this process's controller did not send count as a hand.
std::unique_ptr<DeviceInputWatch> create_device_input_watch();
// A Wayland compositor shows no program another's pixels: the reader throws at its first
// read.
std::unique_ptr<PixelReader> create_pixel_reader();
std::optional<ScreenSize> screen_size();

// Whether the extension answers on the session bus. While GNOME Shell is there and its
// settings enable the extension, waits up to `patience` for it to answer (at login the shell
// starts it a few seconds after the session's programs). Never throws.
bool shell_helper_answers(std::chrono::milliseconds patience);

}  // namespace kestrova::platform::gnome
