#pragma once

#include <string>

namespace kestrova::platform {

enum class MouseButton { left, right, other };

struct ScreenPoint {
    double x = 0;
    double y = 0;
};

// One key press as the keyboard hook reports it: either a named key ("F2", "ESCAPE")
// or the character the key produces (UTF-8), or neither for keys the hook cannot name.
struct KeyStroke {
    std::string named_key;
    std::string character;
};

}  // namespace kestrova::platform
