#include "raster_image.h"

#include <cstdint>

namespace kestrova::platform {
namespace {

// Whether the centre of pixel (x, y) lies inside the ellipse inscribed in `box`. Worked in
// doubled whole coordinates, so the test is exact and the shape exactly symmetric.
bool covers(const PixelBox& box, int x, int y) {
    const std::int64_t width2 = box.right - box.left + 1;  // twice the half-axes
    const std::int64_t height2 = box.bottom - box.top + 1;
    if (width2 <= 0 || height2 <= 0) return false;
    const std::int64_t dx2 = 2 * x + 1 - (box.left + box.right + 1);
    const std::int64_t dy2 = 2 * y + 1 - (box.top + box.bottom + 1);
    return dx2 * dx2 * height2 * height2 + dy2 * dy2 * width2 * width2 <=
           width2 * width2 * height2 * height2;
}

PixelBox inset(const PixelBox& box, int by_px) {
    return {box.left + by_px, box.top + by_px, box.right - by_px, box.bottom - by_px};
}

}  // namespace

RgbaImage draw_ellipses(int width_px, int height_px, Rgba background,
                        std::span<const EllipseShape> shapes) {
    RgbaImage image{width_px, height_px,
                    std::vector<Rgba>(static_cast<std::size_t>(width_px * height_px), background)};
    for (const EllipseShape& shape : shapes) {
        const bool outlined = shape.outline && shape.outline_width_px > 0;
        const PixelBox inside = outlined ? inset(shape.box, shape.outline_width_px) : shape.box;
        for (int y = 0; y < height_px; ++y)
            for (int x = 0; x < width_px; ++x) {
                Rgba& pixel = image.pixels[static_cast<std::size_t>(y * width_px + x)];
                if (covers(inside, x, y))
                    pixel = shape.fill;
                else if (outlined && covers(shape.box, x, y))
                    pixel = *shape.outline;
            }
    }
    return image;
}

}  // namespace kestrova::platform
