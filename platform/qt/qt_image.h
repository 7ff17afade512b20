#pragma once

#include <QImage>

#include "platform/raster_image.h"

namespace kestrova::platform::qt {

QImage to_qimage(const RgbaImage& image);

}  // namespace kestrova::platform::qt
