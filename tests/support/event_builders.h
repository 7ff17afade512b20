#pragma once

#include "engine/app_state.h"

namespace kestrova::testing {

// A move event as a recording writes it.
inline Event move(double x, double y, double at_s) {
    return {{"type", "move"}, {"x", x}, {"y", y}, {"timestamp", at_s}};
}

}  // namespace kestrova::testing
