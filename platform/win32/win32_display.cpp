// A Windows desktop needs no connection of its own: there is nothing to check or reclaim.
#include "platform/display.h"

namespace kestrova::platform {

void require_display(const char*) {}

void reclaim_display_error_handling() {}

bool wayland_session() {
    return false;
}

}  // namespace kestrova::platform
