#pragma once

#include "browser_launch.h"  // open_app, the "Open Kestrova" item
#include "platform/tray_icon.h"

namespace kestrova {

// Readies the process for the tray; call on the main thread before any other thread starts.
void prepare_tray();

// Shows the tray icon and runs its event loop on the calling (main) thread; returns only
// when the icon is stopped. Throws std::runtime_error when no tray can be shown.
void setup_tray_icon();

// "Exit": says so on the console, lets go of any button a playback holds and ends the
// process at once with status 0.
[[noreturn]] void quit_app(platform::TrayIcon& icon, const platform::TrayMenuItem& item);

}  // namespace kestrova
