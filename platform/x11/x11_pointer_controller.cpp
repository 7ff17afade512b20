#include "x11_pointer_controller.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kestrova::platform::x11 {
namespace {

// Toward zero, as every computed point is; core X coordinates are 16-bit, and the server
// keeps the pointer on the screen. A coordinate that is not a number counts as 0.
int screen_coordinate(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::trunc(std::clamp(value, -32768.0, 32767.0)));
}

unsigned int x_button(MouseButton button) {
    switch (button) {
        case MouseButton::left:
            return Button1;
        case MouseButton::right:
            return Button3;
        case MouseButton::other:
            return Button2;
    }
    return Button1;
}

}  // namespace

X11PointerController::X11PointerController() {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection_.display(), &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");
}

ScreenPoint X11PointerController::position() {
    Display* display = connection_.display();
    Window root_return = 0, child_return = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root_return, &child_return, &root_x,
                  &root_y, &window_x, &window_y, &mask);
    connection_.throw_if_broken();
    return {static_cast<double>(root_x), static_cast<double>(root_y)};
}

void X11PointerController::move_to(double x, double y) {
    XTestFakeMotionEvent(connection_.display(), -1, screen_coordinate(x), screen_coordinate(y),
                         CurrentTime);
    flush();
}

void X11PointerController::press(MouseButton button) {
    press_or_release(button, true);
}

void X11PointerController::release(MouseButton button) {
    press_or_release(button, false);
}

void X11PointerController::press_or_release(MouseButton button, bool pressed) {
    XTestFakeButtonEvent(connection_.display(), x_button(button), pressed ? True : False,
                         CurrentTime);
    // Waits until the server has taken the button in: a release sent right after on another
    // connection (the program's exit) must never overtake the press.
    XSync(connection_.display(), False);
    connection_.throw_if_broken();
}

void X11PointerController::flush() {
    XFlush(connection_.display());
    connection_.throw_if_broken();
}

}  // namespace kestrova::platform::x11
