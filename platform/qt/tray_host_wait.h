#pragma once

#include <functional>
#include <string>

namespace kestrova::platform::qt {

enum class TrayHostWait { there_at_start, appeared };

// Returns once a tray host is there: a StatusNotifier host on the session bus or an X11 tray.
// Waits without any toolkit, on connections of its own whose loss leaves the process running,
// so that a program that has no tray yet does not end with its display. Calls
// on_none_at_start, on the calling thread, when there is none at the start, then waits for
// as long as it takes. Throws std::runtime_error when the display cannot be reached or goes
// away, as no tray can come then.
TrayHostWait wait_for_tray_host(
    const std::function<void(const std::string& why)>& on_none_at_start);

}  // namespace kestrova::platform::qt
