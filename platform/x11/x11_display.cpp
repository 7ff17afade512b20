#include "platform/display.h"
#include "x11_connection.h"

namespace kestrova::platform {

void require_display(const char* purpose) {
    x11::X11Connection connection(purpose);
    connection.throw_if_broken();
}

void reclaim_display_error_handling() {
    x11::reinstall_error_handlers();
}

}  // namespace kestrova::platform
