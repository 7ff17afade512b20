#pragma once

#include "platform/mouse_hook.h"

namespace kestrova {

void start_recording();
void stop_recording();
void toggle_recording();

// The mouse hook's callbacks; they record only while a recording runs.
void on_click(double x, double y, platform::MouseButton button, bool pressed);
void on_move(double x, double y);

// Runs the hook with the two callbacks until it stops. A hook that cannot start or
// breaks down ends this call with its failure on the error console; nothing is thrown.
void start_mouse_listener(platform::MouseHook& hook);

}  // namespace kestrova
