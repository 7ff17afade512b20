#pragma once

#include <string>

#include "platform/mouse_hook.h"

namespace kestrova {

void start_recording();
void stop_recording();
void toggle_recording();

// The mouse hook's callbacks; they record only while a recording runs. Middle clicks and
// wheel notches are kept only when the preferences ask for them.
void on_click(double x, double y, platform::MouseButton button, bool pressed);
void on_move(double x, double y);
void on_scroll(double x, double y, int dx, int dy);

// A key going down or up, by the name a recording gives it, with the pointer's position;
// kept only while a recording runs and the preferences ask for keys. A press of a key that
// is already down (auto-repeat) and a release of a key this recording never saw go down are
// dropped. The hotkeys decide which keys reach this at all.
void on_key(double x, double y, const std::string& key, bool pressed);

// The mark hotkey: while a recording runs, adds a wait_color at (x, y) for the colour the
// screen shows there now (marked_color_wait in color_wait.h); does nothing otherwise. True
// when it added one. A screen that cannot be read adds nothing and says so on the console.
// Never throws.
bool mark_color_wait(double x, double y);

// Runs the hook with the callbacks above until it stops. A hook that cannot start or
// breaks down ends this call with its failure on the error console; nothing is thrown.
void start_mouse_listener(platform::MouseHook& hook);

}  // namespace kestrova
