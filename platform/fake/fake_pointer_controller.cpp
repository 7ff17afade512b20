#include "fake_pointer_controller.h"

#include <sstream>

namespace kestrova::platform::fake {
namespace {

const char* button_name(MouseButton button) {
    switch (button) {
        case MouseButton::left: return "left";
        case MouseButton::right: return "right";
        case MouseButton::other: return "other";
    }
    return "?";
}

}  // namespace

ScreenPoint FakePointerController::position() {
    std::lock_guard lock(mutex_);
    return position_;
}

void FakePointerController::move_to(double x, double y) {
    std::lock_guard lock(mutex_);
    position_ = {x, y};
    operations_.push_back({Operation::Kind::move, x, y, MouseButton::left,
                           std::chrono::steady_clock::now()});
}

void FakePointerController::press(MouseButton button) {
    std::lock_guard lock(mutex_);
    operations_.push_back({Operation::Kind::press, position_.x, position_.y, button,
                           std::chrono::steady_clock::now()});
}

void FakePointerController::release(MouseButton button) {
    std::lock_guard lock(mutex_);
    operations_.push_back({Operation::Kind::release, position_.x, position_.y, button,
                           std::chrono::steady_clock::now()});
}

std::vector<FakePointerController::Operation> FakePointerController::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

std::vector<std::string> FakePointerController::operation_texts() const {
    std::vector<std::string> texts;
    for (const Operation& operation : operations()) {
        std::ostringstream text;
        switch (operation.kind) {
            case Operation::Kind::move: text << "move " << operation.x << "," << operation.y; break;
            case Operation::Kind::press: text << "press " << button_name(operation.button); break;
            case Operation::Kind::release:
                text << "release " << button_name(operation.button);
                break;
        }
        texts.push_back(text.str());
    }
    return texts;
}

}  // namespace kestrova::platform::fake
