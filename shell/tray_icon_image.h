#pragma once

#include "platform/raster_image.h"

namespace kestrova {

// The tray's picture: a blue-violet disc with a white dot in its centre, 64 x 64 pixels on
// a transparent background.
platform::RgbaImage create_tray_icon();

}  // namespace kestrova
