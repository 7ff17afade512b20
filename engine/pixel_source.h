#pragma once

#include <functional>
#include <memory>

#include "platform/screen_pixels.h"

// Where the engine and the routes get their screen readers from; tests install a fake screen.
namespace kestrova {

using PixelReaderFactory = std::function<std::unique_ptr<platform::PixelReader>()>;

// A reader from the installed factory (by default the platform's). Throws
// std::runtime_error when the screen cannot be read.
std::unique_ptr<platform::PixelReader> open_pixel_reader();

// An empty function restores the platform's reader.
void set_pixel_reader_factory(PixelReaderFactory factory);

}  // namespace kestrova
