#include "fake_pointer_controller.h"

#include <sstream>

namespace kestrova::platform::fake {
namespace {

const char* button_name(MouseButton button) {
    switch (button) {
        case MouseButton::left: return "left";
        case MouseButton::right: return "right";
        case MouseButton::middle: return "middle";
        case MouseButton::other: return "other";
    }
    return "?";
}

}  // namespace

ScreenPoint FakePointerController::position() {
    std::lock_guard lock(mutex_);
    return position_;
}

void FakePointerController::log(Operation::Kind kind, MouseButton button, std::string key,
                                int dx, int dy) {
    Operation operation;
    operation.kind = kind;
    operation.x = position_.x;
    operation.y = position_.y;
    operation.button = button;
    operation.at = std::chrono::steady_clock::now();
    operation.key = std::move(key);
    operation.dx = dx;
    operation.dy = dy;
    operations_.push_back(std::move(operation));
}

void FakePointerController::move_to(double x, double y) {
    std::lock_guard lock(mutex_);
    position_ = {x, y};
    log(Operation::Kind::move);
}

void FakePointerController::press(MouseButton button) {
    std::lock_guard lock(mutex_);
    log(Operation::Kind::press, button);
}

void FakePointerController::release(MouseButton button) {
    std::lock_guard lock(mutex_);
    log(Operation::Kind::release, button);
}

void FakePointerController::scroll(int dx, int dy) {
    std::lock_guard lock(mutex_);
    log(Operation::Kind::scroll, MouseButton::left, {}, dx, dy);
}

void FakePointerController::press_key(const std::string& key) {
    std::lock_guard lock(mutex_);
    log(Operation::Kind::press_key, MouseButton::left, key);
}

void FakePointerController::release_key(const std::string& key) {
    std::lock_guard lock(mutex_);
    log(Operation::Kind::release_key, MouseButton::left, key);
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
            case Operation::Kind::scroll:
                text << "scroll " << operation.dx << "," << operation.dy;
                break;
            case Operation::Kind::press_key: text << "press_key " << operation.key; break;
            case Operation::Kind::release_key: text << "release_key " << operation.key; break;
        }
        texts.push_back(text.str());
    }
    return texts;
}

}  // namespace kestrova::platform::fake
