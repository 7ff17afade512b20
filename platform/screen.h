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

// The whole box the pointer can reach, in pointer coordinates. X11: the screen, from 0,0.
// Windows: the virtual desktop, all monitors together, whose left and top edges lie below
// 0 when monitors lie left of or above the primary one.
struct ScreenBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenBox&) const = default;
};

// nullopt when no display can be reached. Never throws.
std::optional<ScreenBox> screen_box();

}  // namespace kestrova::platform
