#include <cstdlib>
#include <string_view>

#include "platform/display.h"
#include "x11_connection.h"

namespace kestrova::platform {

void require_display(const char* purpose) {
    x11::X11Connection connection(purpose);
    connection.throw_if_broken();
}

void reclaim_display_error_handling() {
    x11::reinstall_error_handlers();
}

void set_display_error_sink(DisplayErrorSink sink) {
    x11::set_error_sink(sink);
}

bool wayland_session() {
    const char* session_type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    return (session_type != nullptr && std::string_view(session_type) == "wayland") ||
           (wayland_display != nullptr && *wayland_display != '\0');
}

}  // namespace kestrova::platform
