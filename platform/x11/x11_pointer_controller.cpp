#include "x11_pointer_controller.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "x11_recorded_key.h"
#include "xtest_echoes.h"

// Last: Xlib's macros clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

    // The key code that types the keysym on the given level of the first layout (column 0:
    // no modifier, 1: Shift); 0 for none. A keysym on a Shift or AltGr level pressed alone
    // would type another character ("=" for the "+" on that key).
    unsigned char keycode_on_level(KeySym keysym, int column) const {
        if (column >= per_keycode_) return 0;
        for (int code = min_keycode_; code <= max_keycode_; ++code)
            if (sym(code, column) == keysym) return static_cast<unsigned char>(code);
        return 0;
    }

    // Any key code with the keysym on some level, the fewest modifiers first; 0 for none.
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

// Process-wide: the program's exit lets go of the playback's keys through a controller of its
// own, which must release a key on the code its press used and unbind a spare code.
X11PointerController::HeldKeys& X11PointerController::held_keys() {
    static HeldKeys* const instance = new HeldKeys;
    return *instance;
}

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
    const int screen_x = screen_coordinate(x);
    const int screen_y = screen_coordinate(y);
    note_xtest_motion(screen_x, screen_y);
    XTestFakeMotionEvent(connection_.display(), -1, screen_x, screen_y, CurrentTime);
    flush();
}

void X11PointerController::press(MouseButton button) {
    press_or_release(button, true);
}

void X11PointerController::release(MouseButton button) {
    press_or_release(button, false);
}

void X11PointerController::press_or_release(MouseButton button, bool pressed) {
    note_xtest_button(x_button(button), pressed);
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
    note_xtest_button(x_button, true);
    note_xtest_button(x_button, false);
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
    unsigned char shift = 0;  // the Shift key to hold down for the press; 0 for none
    {
        const KeyboardMap map(display);
        held.keycode = map.keycode_on_level(keysym, 0);
        if (held.keycode == 0) {
            held.keycode = map.keycode_on_level(keysym, 1);
            if (held.keycode != 0 && !shift_in_effect())
                shift = map.keycode_on_level(XK_Shift_L, 0);
        }
        if (held.keycode == 0) {
            held.keycode = map.spare_keycode();
            if (held.keycode == 0) return;
            KeySym bound = keysym;
            XChangeKeyboardMapping(display, held.keycode, 1, &bound, 1);
            held.bound_to_spare = true;
        }
    }
    // Shift only for the press, which is when a program reads the character: held longer it
    // would change the keys the macro presses next.
    if (shift != 0) fake_key(shift, true);
    fake_key(held.keycode, true);
    if (shift != 0) fake_key(shift, false);
    held.owner = this;
    bool second_spare = false;
    {
        HeldKeys& keys = held_keys();
        std::lock_guard lock(keys.mutex);
        auto [place, inserted] = keys.by_name.emplace(key, held);
        second_spare = !inserted && held.bound_to_spare && held.keycode != place->second.keycode;
    }
    // Pressed again while held: the key stays on its first code.
    if (second_spare) unbind(held.keycode);
}

void X11PointerController::release_key(const std::string& key) {
    std::optional<HeldKey> what;
    {
        HeldKeys& keys = held_keys();
        std::lock_guard lock(keys.mutex);
        if (auto held = keys.by_name.find(key); held != keys.by_name.end()) {
            what = held->second;
            keys.by_name.erase(held);
        }
    }
    if (what) {
        fake_key(what->keycode, false);
        if (what->bound_to_spare) unbind(what->keycode);
        return;
    }
    const KeySym keysym = keysym_for_recorded_key(key);
    if (keysym == NoSymbol) return;
    if (const unsigned char keycode = KeyboardMap(connection_.display()).keycode_of(keysym))
        fake_key(keycode, false);
}

bool X11PointerController::shift_in_effect() {
    XkbStateRec state{};
    if (XkbGetState(connection_.display(), XkbUseCoreKbd, &state) != Success) return false;
    return (state.mods & ShiftMask) != 0;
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
    // Whatever this controller still holds (the engine releases keys itself) is let go, and
    // the map put back.
    for (;;) {
        std::string key;
        {
            HeldKeys& keys = held_keys();
            std::lock_guard lock(keys.mutex);
            const auto mine =
                std::find_if(keys.by_name.begin(), keys.by_name.end(),
                             [this](const auto& held) { return held.second.owner == this; });
            if (mine == keys.by_name.end()) break;
            key = mine->first;
        }
        try {
            release_key(key);  // forgets the key before it may throw
        } catch (...) {
        }
    }
}

void X11PointerController::flush() {
    XFlush(connection_.display());
    connection_.throw_if_broken();
}

}  // namespace kestrova::platform::x11
