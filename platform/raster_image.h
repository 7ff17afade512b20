#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace kestrova::platform {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    bool operator==(const Rgba&) const = default;
};

// A box given by its corner pixels, both included: {8, 8, 56, 56} spans 49 pixels a side.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct EllipseShape {
    PixelBox box;
    Rgba fill;
    // Drawn inside the box, `outline_width_px` wide.
    std::optional<Rgba> outline;
    int outline_width_px = 0;
};

// Straight (not premultiplied) colours, rows from the top.
struct RgbaImage {
    int width_px = 0;
    int height_px = 0;
    std::vector<Rgba> pixels;

    Rgba at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width_px + x)]; }
};

// Draws the ellipses in order on an image filled with `background`. A pixel takes a shape's
// colour when its centre lies inside the ellipse inscribed in the box; there is no
// anti-aliasing, so every pixel has one of the given colours, and shapes come out exactly
// symmetric. Colours replace what lies below them.
RgbaImage draw_ellipses(int width_px, int height_px, Rgba background,
                        std::span<const EllipseShape> shapes);

// Writes the image as a PNG file (the toolkit's encoder); throws std::runtime_error when it cannot.
void save_png(const RgbaImage& image, const std::filesystem::path& file);

}  // namespace kestrova::platform
