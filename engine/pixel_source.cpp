#include "pixel_source.h"

#include <mutex>
#include <stdexcept>

#include "platform/backend.h"

namespace kestrova {
namespace {

struct Source {
    std::mutex mutex;
    PixelReaderFactory factory;
};

Source& source() {
    static Source instance;
    return instance;
}

}  // namespace

std::unique_ptr<platform::PixelReader> open_pixel_reader() {
    PixelReaderFactory factory;
    {
        std::lock_guard lock(source().mutex);
        factory = source().factory;
    }
    std::unique_ptr<platform::PixelReader> reader =
        factory ? factory() : platform::create_pixel_reader();
    if (!reader) throw std::runtime_error("no screen reader");
    return reader;
}

void set_pixel_reader_factory(PixelReaderFactory factory) {
    std::lock_guard lock(source().mutex);
    source().factory = std::move(factory);
}

}  // namespace kestrova
