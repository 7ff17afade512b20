#include "win32_pointer_controller.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrova::platform::win32 {
namespace {

// Toward zero, as every computed point is; a coordinate that is not a number counts as 0.
int screen_coordinate(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::trunc(std::clamp(value, -1'000'000.0, 1'000'000.0)));
}

DWORD button_flag(MouseButton button, bool pressed) {
    switch (button) {
        case MouseButton::left:
            return pressed ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        case MouseButton::right:
            return pressed ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        case MouseButton::other:
            return pressed ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    }
    return pressed ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
}

[[noreturn]] void throw_failure(const char* what) {
    throw std::runtime_error(std::string(what) + " failed (error " +
                             std::to_string(GetLastError()) + ")");
}

}  // namespace

ScreenPoint Win32PointerController::position() {
    POINT point{};
    if (!GetCursorPos(&point)) throw_failure("reading the pointer position");
    return {static_cast<double>(point.x), static_cast<double>(point.y)};
}

void Win32PointerController::move_to(double x, double y) {
    if (!SetCursorPos(screen_coordinate(x), screen_coordinate(y)))
        throw_failure("moving the pointer");
}

void Win32PointerController::press(MouseButton button) {
    send_button(button, true);
}

void Win32PointerController::release(MouseButton button) {
    send_button(button, false);
}

void Win32PointerController::send_button(MouseButton button, bool pressed) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = button_flag(button, pressed);
    // 0 when something blocked it, such as a window of a higher integrity level in front.
    if (SendInput(1, &input, sizeof input) != 1) throw_failure("sending a mouse button");
}

}  // namespace kestrova::platform::win32
