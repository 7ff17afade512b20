#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/screen_pixels.h"

namespace kestrova::platform::fake {

// A programmable screen for tests: one colour everywhere, or whatever `painter` says for a
// point and the number of reads made before; counts its reads. Thread-safe.
class FakeScreen final : public std::enable_shared_from_this<FakeScreen> {
  public:
    using Painter = std::function<Rgb(int x, int y, int reads_before)>;

    FakeScreen(int width, int height, Rgb background = {})
        : width_(width), height_(height), fill_(background) {}

    void fill(Rgb color);
    void set_painter(Painter painter);
    // A point outside 0,0 to width,height reads as nothing.
    std::optional<Rgb> read(int x, int y);
    int reads() const;

    // A reader of this screen, for a factory that hands out readers it does not keep.
    std::unique_ptr<PixelReader> reader();

  private:
    mutable std::mutex mutex_;
    int width_;
    int height_;
    Rgb fill_;
    Painter painter_;
    int reads_ = 0;
};

}  // namespace kestrova::platform::fake
