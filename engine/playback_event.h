#pragma once

#include <optional>
#include <string>

#include "app_state.h"
#include "color_wait.h"
#include "platform/input_types.h"

namespace kestrova {

// What playback needs of one event record. Records are not validated when loaded, so an
// event that lacks a field its type needs, or holds something other than a number (or, for
// `button`, a text; for `key`, a text that is not empty; for a scroll's `dx` and `dy`, whole
// numbers of at most MAX_SCROLL_NOTCHES) there, is read as `other`: playback then does
// nothing for it, but its timestamp still counts when it is a number. A wait_color whose
// condition is unusable (read_color_condition) is `other` too, marked as a skipped wait.
struct PlaybackEvent {
    enum class Kind {
        move,
        click_press,
        click_release,
        key_press,
        key_release,
        scroll,
        wait_color,
        other
    };
    Kind kind = Kind::other;
    std::optional<double> timestamp_s;
    double x = 0;
    double y = 0;
    platform::MouseButton button = platform::MouseButton::right;
    std::string key;
    int dx = 0;
    int dy = 0;
    ColorCondition color_wait;
    bool unusable_color_wait = false;
};

inline constexpr int MAX_SCROLL_NOTCHES = 1000;

PlaybackEvent read_playback_event(const Event& event);

// Any text containing "left" in any letter case is the left button, "middle" the middle one,
// anything else the right.
platform::MouseButton button_from_text(const std::string& text);

}  // namespace kestrova
