#pragma once

#include "platform/screen_pixels.h"
#include "x11_connection.h"

namespace kestrova::platform::x11 {

// Reads one pixel of the root window at a time (an XGetImage of 1 x 1), on a connection of
// its own. The root window's image holds what every mapped window shows there.
class X11PixelReader final : public PixelReader {
  public:
    // Throws std::runtime_error without a display.
    X11PixelReader();

    std::optional<Rgb> read(int x, int y) override;

  private:
    X11Connection connection_{"screen reader"};
};

}  // namespace kestrova::platform::x11
