// A Windows desktop needs no connection of its own: there is nothing to check, reclaim or
// report.
#include "platform/display.h"

namespace kestrova::platform {

void require_display(const char*) {}

void reclaim_display_error_handling() {}

void set_display_error_sink(DisplayErrorSink) {}

bool wayland_session() {
    return false;
}

bool gnome_desktop() {
    return false;
}

}  // namespace kestrova::platform
