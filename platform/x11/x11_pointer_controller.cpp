#include "x11_pointer_controller.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "x11_recorded_key.h"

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
        case MouseButton::middle:
        case MouseButton::other:
            return Button2;
    }
    return Button1;
}

// The server's whole keyboard map, read afresh (Xlib's cached copy may be stale).
class KeyboardMap {
  public:
    explicit KeyboardMap(Display* display) {
        XDisplayKeycodes(display, &min_keycode_, &max_keycode_);
        syms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode_),
                                    max_keycode_ - min_keycode_ + 1, &per_keycode_);
    }
    ~KeyboardMap() {
        if (syms_) XFree(syms_);
    }
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    // The key code giving the keysym, the one where it needs the fewest modifiers; 0 for none.
    unsigned char keycode_of(KeySym keysym) const {
        for (int column = 0; column < per_keycode_; ++column)
            for (int code = min_keycode_; code <= max_keycode_; ++code)
                if (sym(code, column) == keysym) return static_cast<unsigned char>(code);
        return 0;
    }

    // The highest key code without any keysym; 0 when every one has some.
    unsigned char spare_keycode() const {
        for (int code = max_keycode_; code >= min_keycode_; --code) {
            bool empty = true;
            for (int column = 0; column < per_keycode_ && empty; ++column)
                empty = sym(code, column) == NoSymbol;
            if (empty) return static_cast<unsigned char>(code);
        }
        return 0;
    }

  private:
    KeySym sym(int code, int column) const {
        if (!syms_) return NoSymbol;
        return syms_[(code - min_keycode_) * per_keycode_ + column];
    }

    int min_keycode_ = 8;
    int max_keycode_ = 255;
    int per_keycode_ = 0;
    KeySym* syms_ = nullptr;
};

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

void X11PointerController::scroll(int dx, int dy) {
    // Buttons 4 to 7: a notch up, down, left, right.
    if (dy != 0) click_button(dy > 0 ? 4 : 5);
    if (dx != 0) click_button(dx > 0 ? 7 : 6);
}

void X11PointerController::click_button(unsigned int x_button) {
    Display* display = connection_.display();
    XTestFakeButtonEvent(display, x_button, True, CurrentTime);
    XTestFakeButtonEvent(display, x_button, False, CurrentTime);
    XSync(display, False);
    connection_.throw_if_broken();
}

void X11PointerController::press_key(const std::string& key) {
    const KeySym keysym = keysym_for_recorded_key(key);
    if (keysym == NoSymbol) return;
    Display* display = connection_.display();
    HeldKey held;
    {
        const KeyboardMap map(display);
        held.keycode = map.keycode_of(keysym);
        if (held.keycode == 0) {
            held.keycode = map.spare_keycode();
            if (held.keycode == 0) return;
            KeySym bound = keysym;
            XChangeKeyboardMapping(display, held.keycode, 1, &bound, 1);
            held.bound_to_spare = true;
        }
    }
    fake_key(held.keycode, true);
    auto [place, inserted] = held_keys_.emplace(key, held);
    // Pressed again while held: the key stays on its first code.
    if (!inserted && held.bound_to_spare && held.keycode != place->second.keycode)
        unbind(held.keycode);
}

void X11PointerController::release_key(const std::string& key) {
    if (auto held = held_keys_.find(key); held != held_keys_.end()) {
        const HeldKey what = held->second;
        held_keys_.erase(held);
        fake_key(what.keycode, false);
        if (what.bound_to_spare) unbind(what.keycode);
        return;
    }
    const KeySym keysym = keysym_for_recorded_key(key);
    if (keysym == NoSymbol) return;
    if (const unsigned char keycode = KeyboardMap(connection_.display()).keycode_of(keysym))
        fake_key(keycode, false);
}

void X11PointerController::fake_key(unsigned char keycode, bool pressed) {
    XTestFakeKeyEvent(connection_.display(), keycode, pressed ? True : False, CurrentTime);
    // As with buttons: a release from another connection must never overtake the press.
    XSync(connection_.display(), False);
    connection_.throw_if_broken();
}

void X11PointerController::unbind(unsigned char keycode) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(connection_.display(), keycode, 1, &none, 1);
    XSync(connection_.display(), False);
}

X11PointerController::~X11PointerController() {
    // Whatever is still held (the engine releases keys itself) is let go, and the map put back.
    while (!held_keys_.empty()) {
        try {
            release_key(held_keys_.begin()->first);  // forgets the key before it may throw
        } catch (...) {
        }
    }
}

void X11PointerController::flush() {
    XFlush(connection_.display());
    connection_.throw_if_broken();
}

}  // namespace kestrova::platform::x11
