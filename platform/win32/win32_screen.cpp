#include "platform/screen.h"

#include <windows.h>

namespace kestrova::platform {

// The pointer moves over the virtual desktop, all monitors together. Its origin is the
// primary monitor's top-left corner, so monitors left of or above it have negative
// coordinates; the size given reaches from that origin to the desktop's right and bottom
// edges, the box of non-negative points the pointer can reach.
std::optional<ScreenSize> screen_size() {
    const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int bottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (right <= 0 || bottom <= 0) return std::nullopt;
    return ScreenSize{right, bottom};
}

std::optional<ScreenBox> screen_box() {
    const ScreenBox box{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                        GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    if (box.width <= 0 || box.height <= 0) return std::nullopt;
    return box;
}

}  // namespace kestrova::platform
