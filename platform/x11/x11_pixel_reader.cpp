#include "x11_pixel_reader.h"

#include <bit>

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrova::platform::x11 {
namespace {

// A channel of a true-colour pixel, whatever its width, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const unsigned long top = mask >> std::countr_zero(mask);
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

}  // namespace

X11PixelReader::X11PixelReader() = default;

std::optional<Rgb> X11PixelReader::read(int x, int y) {
    connection_.throw_if_broken();
    Display* display = connection_.display();
    const int screen = DefaultScreen(display);
    if (x < 0 || y < 0 || x >= DisplayWidth(display, screen) || y >= DisplayHeight(display, screen))
        return std::nullopt;
    XImage* image = XGetImage(display, RootWindow(display, screen), x, y, 1, 1, AllPlanes, ZPixmap);
    connection_.throw_if_broken();
    if (image == nullptr) return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    Rgb rgb;
    if (image->red_mask != 0 && image->green_mask != 0 && image->blue_mask != 0) {
        rgb = {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
               channel(pixel, image->blue_mask)};
    } else {
        // A visual with a colour map: the server names the pixel's colour.
        XColor color{};
        color.pixel = pixel;
        XQueryColor(display, DefaultColormap(display, screen), &color);
        rgb = {static_cast<std::uint8_t>(color.red >> 8),
               static_cast<std::uint8_t>(color.green >> 8),
               static_cast<std::uint8_t>(color.blue >> 8)};
    }
    XDestroyImage(image);
    return rgb;
}

}  // namespace kestrova::platform::x11
