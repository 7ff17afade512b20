#include <exception>

#include "x11_backend.h"
#include "x11_connection.h"

namespace kestrova::platform::x11 {

std::optional<ScreenSize> screen_size() {
    try {
        X11Connection connection("screen size");
        Display* display = connection.display();
        const int screen = DefaultScreen(display);
        return ScreenSize{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kestrova::platform::x11
