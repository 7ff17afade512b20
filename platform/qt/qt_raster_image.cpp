#include <QString>
#include <stdexcept>

#include "qt_image.h"

namespace kestrova::platform {

namespace qt {

QImage to_qimage(const RgbaImage& image) {
    QImage converted(image.width_px, image.height_px, QImage::Format_ARGB32);
    for (int y = 0; y < image.height_px; ++y)
        for (int x = 0; x < image.width_px; ++x) {
            const Rgba pixel = image.at(x, y);
            converted.setPixel(x, y, qRgba(pixel.red, pixel.green, pixel.blue, pixel.alpha));
        }
    return converted;
}

}  // namespace qt

void save_png(const RgbaImage& image, const std::filesystem::path& file) {
    if (!qt::to_qimage(image).save(QString::fromStdString(file.string()), "PNG"))
        throw std::runtime_error("cannot write the image " + file.string());
}

}  // namespace kestrova::platform
