#include "platform/display.h"
#include "x11_connection.h"

namespace kestrova::platform {

void require_display(const char* purpose) {
    x11::X11Connection connection(purpose);
    connection.throw_if_broken();
}

}  // namespace kestrova::platform
