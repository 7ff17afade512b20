#pragma once

// Real input for black-box tests, injected through XTEST and flushed at once. Include this
// header last: Xlib's macros (None, Bool, KeyPress) clash with other headers.
#include <X11/Xlib.h>

#include <utility>

namespace kestrova::testing {

void xtest_move(Display* display, int x, int y);
void xtest_button(Display* display, unsigned int button, bool pressed);
void xtest_key(Display* display, KeySym keysym, bool pressed);
void xtest_tap(Display* display, KeySym keysym);
std::pair<int, int> pointer_position(Display* display);

}  // namespace kestrova::testing
