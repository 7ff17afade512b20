#pragma once

#include <string>

namespace kestrova::platform {

enum class MouseButton { left, right, middle, other };

struct ScreenPoint {
    double x = 0;
    double y = 0;
};

// One key press or release as the keyboard hook reports it: either a named key ("F2",
// "ESCAPE") or the character the key produces (UTF-8) with the modifiers in force, or neither
// for keys the hook cannot name.
struct KeyStroke {
    std::string named_key;
    std::string character;
    // The same key as a recording names it, whatever the modifiers (see recorded_key_name in
    // key_names.h); empty when the hook cannot name it.
    std::string recorded_key;
    // Where the pointer was when the key went down or up.
    ScreenPoint pointer;
};

}  // namespace kestrova::platform
