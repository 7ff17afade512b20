#include "input_backend.h"

namespace kestrova::platform {

std::string_view input_backend_name(InputBackend backend) {
    switch (backend) {
        case InputBackend::x11:
            return "x11";
        case InputBackend::windows:
            return "windows";
        case InputBackend::gnome:
            return "gnome";
        case InputBackend::none:
            return "none";
    }
    return "none";
}

}  // namespace kestrova::platform
