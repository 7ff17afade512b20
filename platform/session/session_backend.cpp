#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/gnome/gnome_backend.h"
#include "platform/input_backend.h"
#include "platform/screen.h"
#include "platform/x11/x11_backend.h"

// One Linux program serves X11 sessions and GNOME's Wayland session: the backend is picked
// when it is first needed and kept. Elsewhere on Wayland the X11 backend still reaches the
// applications that run through XWayland.
namespace kestrova::platform {
namespace {

// At login the shell starts its extensions a few seconds after the session's programs.
constexpr auto SHELL_HELPER_PATIENCE = std::chrono::seconds(10);

InputBackend pick_input_backend() {
    if (!wayland_session()) return InputBackend::x11;
    if (gnome::shell_helper_answers(SHELL_HELPER_PATIENCE)) return InputBackend::gnome;
    return InputBackend::none;
}

bool through_gnome_shell() {
    return input_backend() == InputBackend::gnome;
}

}  // namespace

bool gnome_desktop() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr) return false;
    // A colon-separated list, such as "ubuntu:GNOME".
    std::string_view rest = desktops;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        if (rest.substr(0, colon) == "GNOME") return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

InputBackend input_backend() {
    static const InputBackend picked = pick_input_backend();
    return picked;
}

std::unique_ptr<MouseHook> create_mouse_hook() {
    return through_gnome_shell() ? gnome::create_mouse_hook() : x11::create_mouse_hook();
}

std::unique_ptr<KeyboardHook> create_keyboard_hook() {
    return through_gnome_shell() ? gnome::create_keyboard_hook() : x11::create_keyboard_hook();
}

std::unique_ptr<PointerController> create_pointer_controller() {
    return through_gnome_shell() ? gnome::create_pointer_controller()
                                 : x11::create_pointer_controller();
}

std::unique_ptr<DeviceInputWatch> create_device_input_watch() {
    return through_gnome_shell() ? gnome::create_device_input_watch()
                                 : x11::create_device_input_watch();
}

std::unique_ptr<PixelReader> create_pixel_reader() {
    return through_gnome_shell() ? gnome::create_pixel_reader() : x11::create_pixel_reader();
}

std::optional<ScreenSize> screen_size() {
    return through_gnome_shell() ? gnome::screen_size() : x11::screen_size();
}

std::optional<ScreenBox> screen_box() {
    const std::optional<ScreenSize> size = screen_size();
    if (!size) return std::nullopt;
    return ScreenBox{0, 0, size->width, size->height};
}

}  // namespace kestrova::platform
