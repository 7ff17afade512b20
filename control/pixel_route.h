#pragma once

#include <string_view>

#include "api_routes.h"

namespace kestrova {

// GET /api/pixel?x=X&y=Y: {"x", "y", "color"}, the colour the screen shows at that point now
// ("#RRGGBB"). 400 when x or y is not a whole number or the point lies outside the screen;
// 500 when the screen cannot be read.
ApiAnswer pixel_route(std::string_view query);

}  // namespace kestrova
