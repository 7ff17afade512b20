#include "fake_screen.h"

namespace kestrova::platform::fake {
namespace {

class FakeScreenReader final : public PixelReader {
  public:
    explicit FakeScreenReader(std::shared_ptr<FakeScreen> screen) : screen_(std::move(screen)) {}
    std::optional<Rgb> read(int x, int y) override { return screen_->read(x, y); }

  private:
    std::shared_ptr<FakeScreen> screen_;
};

}  // namespace

void FakeScreen::fill(Rgb color) {
    std::lock_guard lock(mutex_);
    fill_ = color;
    painter_ = nullptr;
}

void FakeScreen::set_painter(Painter painter) {
    std::lock_guard lock(mutex_);
    painter_ = std::move(painter);
}

std::optional<Rgb> FakeScreen::read(int x, int y) {
    std::lock_guard lock(mutex_);
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
    const int before = reads_++;
    return painter_ ? painter_(x, y, before) : fill_;
}

int FakeScreen::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::unique_ptr<PixelReader> FakeScreen::reader() {
    return std::make_unique<FakeScreenReader>(shared_from_this());
}

}  // namespace kestrova::platform::fake
