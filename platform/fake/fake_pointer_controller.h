#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pointer_controller.h"

namespace kestrova::platform::fake {

// A pointer and keyboard that only remember: every operation is logged with the time it
// happened.
class FakePointerController final : public PointerController {
public:
    struct Operation {
        enum class Kind { move, press, release, scroll, press_key, release_key };
        Kind kind = Kind::move;
        double x = 0;
        double y = 0;
        MouseButton button = MouseButton::left;
        std::chrono::steady_clock::time_point at;
        std::string key;  // press_key, release_key
        int dx = 0;       // scroll
        int dy = 0;
    };

    explicit FakePointerController(ScreenPoint start = {}) : position_(start) {}

    ScreenPoint position() override;
    void move_to(double x, double y) override;
    void press(MouseButton button) override;
    void release(MouseButton button) override;
    void scroll(int dx, int dy) override;
    void press_key(const std::string& key) override;
    void release_key(const std::string& key) override;

    std::vector<Operation> operations() const;
    // "move 10,20", "press left", "release right", "scroll 0,-1", "press_key a",
    // "release_key a": compact for table tests.
    std::vector<std::string> operation_texts() const;

private:
    // The caller holds mutex_.
    void log(Operation::Kind kind, MouseButton button = MouseButton::left, std::string key = {},
             int dx = 0, int dy = 0);

    mutable std::mutex mutex_;
    ScreenPoint position_;
    std::vector<Operation> operations_;
};

}  // namespace kestrova::platform::fake
