#include "tray_icon_image.h"

#include <array>

namespace kestrova {

platform::RgbaImage create_tray_icon() {
    constexpr platform::Rgba transparent{0, 0, 0, 0};
    constexpr platform::Rgba disc_fill{102, 126, 234, 255};
    constexpr platform::Rgba disc_outline{118, 75, 162, 255};
    constexpr platform::Rgba white{255, 255, 255, 255};
    const std::array<platform::EllipseShape, 2> shapes = {{
        {{8, 8, 56, 56}, disc_fill, disc_outline, 2},
        {{28, 28, 36, 36}, white, std::nullopt, 0},
    }};
    return platform::draw_ellipses(64, 64, transparent, shapes);
}

}  // namespace kestrova
