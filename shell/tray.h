#pragma once

namespace kestrova {

// Shows the tray icon and runs its event loop on the calling (main) thread; returns only
// when the icon is stopped. Throws std::runtime_error when no tray can be shown.
void setup_tray_icon();

}  // namespace kestrova
