#pragma once

#include <optional>

namespace kestrova::platform {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The size of the screen the pointer moves on, in pointer coordinates; nullopt when no
// display can be reached. Never throws.
std::optional<ScreenSize> screen_size();

}  // namespace kestrova::platform
