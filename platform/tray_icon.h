#pragma once

#include <functional>
#include <string>
#include <vector>

#include "raster_image.h"

namespace kestrova::platform {

// The running icon, handed to menu handlers so that they can stop it.
class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    // Removes the icon and makes run_tray_icon() return; only from a menu handler.
    virtual void stop() = 0;
};

struct TrayMenuItem;
using TrayMenuHandler = std::function<void(TrayIcon& icon, const TrayMenuItem& item)>;

struct TrayMenuItem {
    std::string label;
    TrayMenuHandler on_chosen;
};

struct TrayIconSpec {
    std::string name;
    RgbaImage image;
    std::string title;  // the tooltip; may hold several lines
    std::vector<TrayMenuItem> menu;
    // Without a tray host at the start (a taskbar or panel that starts later than this
    // program), `on_no_tray` is told why, and `on_tray_appeared` runs once, when the icon is
    // first shown after that. Both run on the tray's thread.
    std::function<void(const std::string& why)> on_no_tray;
    std::function<void()> on_tray_appeared;
};

// Sets up the process environment the tray needs. Call once on the main thread before any
// other thread starts, since it may change environment variables.
void prepare_tray_environment();

// Takes the shown icon, if any, off the screen at once; from any thread. The process's end
// calls it: where the system leaves an ended process's icon behind (Windows), the icon would
// linger otherwise.
void remove_tray_icon_at_exit();

// Shows the icon and runs its event loop on the calling thread, handlers included, until a
// handler stops the icon. Without a tray host at the start it waits for one for as long as
// it takes, and shows the icon again whenever a host appears (one that starts late, a panel
// that restarts). Throws std::runtime_error when no tray can be shown: no display, or on
// Linux a display that goes away while it waits (the toolkit starts only once a host is
// there, since it would end the process with its display).
void run_tray_icon(const TrayIconSpec& spec);

}  // namespace kestrova::platform
