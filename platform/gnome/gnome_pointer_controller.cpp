#include "gnome_pointer_controller.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "own_shell_input.h"
#include "shell_keys.h"

namespace kestrova::platform::gnome {
namespace {

// Toward zero, as every computed point is; a coordinate that is not a number counts as 0.
gint32 stage_coordinate(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<gint32>(std::trunc(std::clamp(value, double{INT_MIN}, double{INT_MAX})));
}

// The extension's numbering: 1 left, 2 middle, 3 right.
guint32 shell_button(MouseButton button) {
    switch (button) {
        case MouseButton::left:
            return 1;
        case MouseButton::right:
            return 3;
        case MouseButton::middle:
        case MouseButton::other:
            return 2;
    }
    return 1;
}

// The extension turns at most this many notches each way per call.
constexpr int MAX_NOTCHES_PER_CALL = 100;

}  // namespace

GnomePointerController::GnomePointerController() {
    g_variant_unref(bus_.call("Version", nullptr, "(s)"));  // fails at once when nothing answers
}

ScreenPoint GnomePointerController::position() {
    return bus_.pointer_position();
}

void GnomePointerController::move_to(double x, double y) {
    const gint32 target_x = stage_coordinate(x);
    const gint32 target_y = stage_coordinate(y);
    note_own_move(target_x, target_y);
    GVariant* reply = bus_.call("MoveTo", g_variant_new("(ii)", target_x, target_y), "(ii)");
    gint32 landed_x = 0;
    gint32 landed_y = 0;
    g_variant_get(reply, "(ii)", &landed_x, &landed_y);
    g_variant_unref(reply);
    // Clamped to the screen, the move is reported where it landed.
    if (landed_x != target_x || landed_y != target_y) note_own_move(landed_x, landed_y);
}

void GnomePointerController::press(MouseButton button) {
    note_own_button(shell_button(button), true);
    bus_.call_void("PressButton", g_variant_new("(u)", shell_button(button)));
}

void GnomePointerController::release(MouseButton button) {
    note_own_button(shell_button(button), false);
    bus_.call_void("ReleaseButton", g_variant_new("(u)", shell_button(button)));
}

void GnomePointerController::scroll(int dx, int dy) {
    // The extension counts dy > 0 down, toward the user; a notch here is 1 away.
    while (dx != 0 || dy != 0) {
        const int step_x = std::clamp(dx, -MAX_NOTCHES_PER_CALL, MAX_NOTCHES_PER_CALL);
        const int step_y = std::clamp(dy, -MAX_NOTCHES_PER_CALL, MAX_NOTCHES_PER_CALL);
        bus_.call_void("Scroll", g_variant_new("(ii)", step_x, -step_y));
        dx -= step_x;
        dy -= step_y;
    }
}

void GnomePointerController::press_key(const std::string& key) {
    if (held_keys_.contains(key)) return;
    const unsigned long keysym = keysym_for_key(key);
    if (keysym == 0 || keysym > G_MAXUINT32) return;
    bus_.call_void("PressKey", g_variant_new("(u)", static_cast<guint32>(keysym)));
    held_keys_[key] = keysym;
}

void GnomePointerController::release_key(const std::string& key) {
    const auto held = held_keys_.find(key);
    if (held == held_keys_.end()) return;
    const auto keysym = static_cast<guint32>(held->second);
    held_keys_.erase(held);
    bus_.call_void("ReleaseKey", g_variant_new("(u)", keysym));
}

}  // namespace kestrova::platform::gnome
