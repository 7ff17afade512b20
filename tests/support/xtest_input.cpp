#include "xtest_input.h"

#include <X11/extensions/XTest.h>

namespace kestrova::testing {

Display* open_test_display(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display != nullptr) {
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    }
    return display;
}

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

unsigned int pointer_buttons(Display* display) {
    Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y,
                  &mask);
    return mask & (Button1Mask | Button2Mask | Button3Mask);
}

}  // namespace kestrova::testing
