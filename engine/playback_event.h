#pragma once

#include <optional>

#include "app_state.h"
#include "platform/input_types.h"

namespace kestrova {

// What playback needs of one event record. Records are not validated when loaded, so an
// event that lacks a field its type needs, or holds something other than a number (or, for
// `button`, a text) there, is read as `other`: playback then does nothing for it, but its
// timestamp still counts when it is a number.
struct PlaybackEvent {
    enum class Kind { move, click_press, click_release, other };
    Kind kind = Kind::other;
    std::optional<double> timestamp_s;
    double x = 0;
    double y = 0;
    platform::MouseButton button = platform::MouseButton::right;
};

PlaybackEvent read_playback_event(const Event& event);

// Any text containing "left" in any letter case is the left button, anything else the right.
platform::MouseButton button_from_text(const std::string& text);

}  // namespace kestrova
