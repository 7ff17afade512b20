#pragma once

// Real input for black-box tests, injected through XTEST and flushed at once. Include this
// header last: Xlib's macros (None, Bool, KeyPress) clash with other headers.
#include <X11/Xlib.h>

#include <string>
#include <utility>

namespace kestrova::testing {

// Opens a display for the test's own input and readings, with XTEST set up on it before the
// code under test starts threads of its own that use XTEST (libXtst sets itself up unlocked).
Display* open_test_display(const std::string& name);

void xtest_move(Display* display, int x, int y);
void xtest_button(Display* display, unsigned int button, bool pressed);
void xtest_key(Display* display, KeySym keysym, bool pressed);
void xtest_tap(Display* display, KeySym keysym);
std::pair<int, int> pointer_position(Display* display);
// The pointer's button state mask (Button1Mask, ...).
unsigned int pointer_buttons(Display* display);

}  // namespace kestrova::testing
