#pragma once

#include <filesystem>
#include <string>

namespace kestrova::platform {

struct GnomeHelperInstall {
    bool success = false;
    std::filesystem::path folder;  // where the extension went
    std::string error;             // why it did not, when it did not
};

// Installs the program's GNOME Shell extension for this user: copies the format the
// installed GNOME Shell reads (`formats_folder`/43/<uuid> for GNOME 43 and 44,
// `formats_folder`/45/<uuid> from 45 on) to ~/.local/share/gnome-shell/extensions/<uuid>
// ($XDG_DATA_HOME when set) and enables it in GNOME Shell's settings. The shell loads it at
// the next login. Needs no running program; never throws.
GnomeHelperInstall install_gnome_helper(const std::filesystem::path& formats_folder);

}  // namespace kestrova::platform
