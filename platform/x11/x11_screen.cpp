#include <exception>

#include "platform/screen.h"
#include "x11_connection.h"

namespace kestrova::platform {

std::optional<ScreenSize> screen_size() {
    try {
        x11::X11Connection connection("screen size");
        Display* display = connection.display();
        const int screen = DefaultScreen(display);
        return ScreenSize{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kestrova::platform
