#include "xtest_input.h"

#include <X11/extensions/XTest.h>

namespace kestrova::testing {

void xtest_move(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

void xtest_button(Display* display, unsigned int button, bool pressed) {
    XTestFakeButtonEvent(display, button, pressed ? True : False, CurrentTime);
    XSync(display, False);
}

void xtest_key(Display* display, KeySym keysym, bool pressed) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), pressed ? True : False,
                      CurrentTime);
    XSync(display, False);
}

void xtest_tap(Display* display, KeySym keysym) {
    xtest_key(display, keysym, true);
    xtest_key(display, keysym, false);
}

std::pair<int, int> pointer_position(Display* display) {
    Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y,
                  &mask);
    return {x, y};
}

}  // namespace kestrova::testing
