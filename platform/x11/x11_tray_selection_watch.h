#pragma once

#include "x11_connection.h"

namespace kestrova::platform::x11 {

// Whether an X11 tray is there: an owner of the _NET_SYSTEM_TRAY_S<screen> selection, seen on
// a connection of its own, so that a server that goes away leaves the program running. A
// tray that starts later announces itself with a MANAGER message to the root window, which
// makes the connection readable.
class X11TraySelectionWatch {
  public:
    // Throws std::runtime_error when the display cannot be opened.
    X11TraySelectionWatch();

    // Readable whenever the server has sent something; then ask tray_present() again.
    int file_descriptor() const;
    // Takes in what the server sent and asks for the selection's owner.
    bool tray_present();
    // The server has gone away: no tray can come on this display any more.
    bool lost() const { return connection_.broken(); }

  private:
    void discard_events();

    X11Connection connection_;
    Atom selection_ = None;
};

}  // namespace kestrova::platform::x11
