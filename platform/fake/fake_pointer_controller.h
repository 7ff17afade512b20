#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pointer_controller.h"

namespace kestrova::platform::fake {

// A pointer that only remembers: every operation is logged with the time it happened.
class FakePointerController final : public PointerController {
public:
    struct Operation {
        enum class Kind { move, press, release } kind;
        double x = 0;
        double y = 0;
        MouseButton button = MouseButton::left;
        std::chrono::steady_clock::time_point at;
    };

    explicit FakePointerController(ScreenPoint start = {}) : position_(start) {}

    ScreenPoint position() override;
    void move_to(double x, double y) override;
    void press(MouseButton button) override;
    void release(MouseButton button) override;

    std::vector<Operation> operations() const;
    // "move 10,20", "press left", "release right": compact for table tests.
    std::vector<std::string> operation_texts() const;

private:
    mutable std::mutex mutex_;
    ScreenPoint position_;
    std::vector<Operation> operations_;
};

}  // namespace kestrova::platform::fake
