#pragma once

// A stand-in X11 tray (the system tray protocol's manager), on a connection of its own: it
// takes the _NET_SYSTEM_TRAY_S<screen> selection, announces itself to the root window as a
// tray that starts does, and notes the icons that ask to be docked.
// Include this header last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

#include <chrono>
#include <string>

namespace kestrova::testing {

class X11TrayManager {
  public:
    // Opens the display and becomes its tray; throws when another client is the tray already.
    explicit X11TrayManager(const std::string& display_name);
    ~X11TrayManager();
    X11TrayManager(const X11TrayManager&) = delete;
    X11TrayManager& operator=(const X11TrayManager&) = delete;

    // Waits for the next icon's dock request; its window, or 0 on time-out.
    Window wait_for_dock_request(std::chrono::milliseconds timeout);

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom opcode_ = None;
};

}  // namespace kestrova::testing
