#include "x11_tray_selection_watch.h"

#include <string>

namespace kestrova::platform::x11 {

X11TraySelectionWatch::X11TraySelectionWatch() : connection_("tray host watch") {
    Display* display = connection_.display();
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    selection_ = XInternAtom(display, name.c_str(), False);
    // Sent before the first look at the owner: a tray that starts in between is not missed.
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
}

int X11TraySelectionWatch::file_descriptor() const {
    return ConnectionNumber(connection_.display());
}

bool X11TraySelectionWatch::tray_present() {
    discard_events();
    if (lost()) return false;
    const bool owned = XGetSelectionOwner(connection_.display(), selection_) != None;
    // What arrived with the answer would otherwise wait in Xlib's queue, unseen by a poll.
    discard_events();
    return owned && !lost();
}

void X11TraySelectionWatch::discard_events() {
    Display* display = connection_.display();
    while (!lost() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

}  // namespace kestrova::platform::x11
