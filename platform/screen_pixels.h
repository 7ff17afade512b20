#pragma once

#include <cstdint>
#include <optional>

namespace kestrova::platform {

// One pixel's colour as the screen shows it, 8 bits per channel.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// Reads single pixels of what the screen shows now, in pointer coordinates (X11: the root
// window; Windows: the virtual desktop in physical pixels, so a point may be negative). Used
// by one thread at a time.
class PixelReader {
  public:
    virtual ~PixelReader() = default;
    // nullopt for a point outside the screen. Throws std::runtime_error when the screen
    // cannot be read (the display went away).
    virtual std::optional<Rgb> read(int x, int y) = 0;
};

}  // namespace kestrova::platform
