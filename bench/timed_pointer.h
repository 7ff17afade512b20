#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/backend.h"

namespace kestrova::bench {

// The platform's pointer, with the moment of every move as the playback worker made it.
class TimedPointer final : public platform::PointerController {
  public:
    explicit TimedPointer(std::vector<std::chrono::steady_clock::time_point>& moves)
        : real_(platform::create_pointer_controller()), moves_(moves) {}
    platform::ScreenPoint position() override { return real_->position(); }
    void move_to(double x, double y) override {
        real_->move_to(x, y);
        moves_.push_back(std::chrono::steady_clock::now());
    }
    void press(platform::MouseButton button) override { real_->press(button); }
    void release(platform::MouseButton button) override { real_->release(button); }

  private:
    std::unique_ptr<platform::PointerController> real_;
    std::vector<std::chrono::steady_clock::time_point>& moves_;
};

}  // namespace kestrova::bench
