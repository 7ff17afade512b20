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
    // Where the icon can wait for a tray host that is not there at the start (Windows: a
    // taskbar that starts later than this program), `on_no_tray` is told why at the start,
    // and `on_tray_appeared` once, when the icon is first shown after that. Both run on the
    // tray's thread. On Linux a start without a host throws instead (see run_tray_icon).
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
// handler stops the icon. Shows the icon again whenever a tray host appears (a panel that
// restarts; on Windows also one that starts late). Throws std::runtime_error, before
// anything is shown, when no tray can be shown (no display; on Linux also no tray host at
// the start).
void run_tray_icon(const TrayIconSpec& spec);

}  // namespace kestrova::platform
