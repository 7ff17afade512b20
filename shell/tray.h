#pragma once

#include "browser_launch.h"  // open_app, the "Open Kestrova" item
#include "platform/tray_icon.h"

namespace kestrova {

// Readies the process for the tray; call on the main thread before any other thread starts.
void prepare_tray();

// The console's line when a tray host appears after a start without one.
inline constexpr const char* TRAY_APPEARED_LINE = "System tray found: the tray icon is shown.";

// Shows the tray icon and runs its event loop on the calling (main) thread; returns only
// when the icon is stopped. Without a tray host at the start it says so on the console and
// waits for one, and says so again when the icon is first shown. Throws std::runtime_error
// when no tray can ever be shown (no display, or one that goes away while it waits).
void setup_tray_icon();

// "Exit": says so on the console, lets go of any button a playback holds and ends the
// process at once with status 0.
[[noreturn]] void quit_app(platform::TrayIcon& icon, const platform::TrayMenuItem& item);

}  // namespace kestrova
