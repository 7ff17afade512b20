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

std::optional<ScreenBox> screen_box() {
    const std::optional<ScreenSize> size = screen_size();
    if (!size) return std::nullopt;
    return ScreenBox{0, 0, size->width, size->height};
}

}  // namespace kestrova::platform
