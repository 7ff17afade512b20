#pragma once

#include <string_view>

namespace kestrova::platform {

// What carries the program's input in this desktop session: the X11 backend (an X11
// session), Windows, the GNOME Shell extension (GNOME's Wayland session), or nothing that
// reaches the desktop's own windows (another Wayland session, or GNOME's without the
// extension answering: the X11 backend then still reaches applications through XWayland).
enum class InputBackend { x11, windows, gnome, none };

// Picked at the first call, which on GNOME's Wayland session may wait a few seconds for the
// extension to answer, and kept for the life of the process. Thread-safe; never throws.
InputBackend input_backend();

// "x11", "windows", "gnome" or "none", as the status record names them.
std::string_view input_backend_name(InputBackend backend);

}  // namespace kestrova::platform
