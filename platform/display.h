#pragma once

#include <string_view>

namespace kestrova::platform {

// Throws std::runtime_error saying why when the graphical display cannot be reached, so
// that toolkits which end the process on a missing display are never started without one.
void require_display(const char* purpose);

// Takes back the handling of display-connection failures after a toolkit has connected and
// put its own in place, so that a lost display never ends the process from a thread that
// merely had a connection of its own to it.
void reclaim_display_error_handling();

// Where the display connection's error handlers send their lines (a lost server, a protocol
// error). They run on whichever thread met the error, the playback worker among them, so the
// program hands them a sink that never waits for the console. Until one is set, lines go to
// standard error.
using DisplayErrorSink = void (*)(std::string_view line);
void set_display_error_sink(DisplayErrorSink sink);

// True in a Wayland desktop session, where the X11 hooks and synthetic input reach only the
// applications running through XWayland, not native Wayland windows.
bool wayland_session();

// True on a GNOME desktop (XDG_CURRENT_DESKTOP names GNOME), whose Wayland session the GNOME
// Shell extension opens to the program.
bool gnome_desktop();

}  // namespace kestrova::platform
