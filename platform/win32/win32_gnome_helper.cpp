#include "platform/gnome_helper.h"

namespace kestrova::platform {

GnomeHelperInstall install_gnome_helper(const std::filesystem::path&) {
    GnomeHelperInstall result;
    result.error = "The GNOME Shell helper is for GNOME's Wayland session on Linux";
    return result;
}

}  // namespace kestrova::platform
