#include "tray_host_wait.h"

#include <poll.h>

#include <stdexcept>

#include "platform/linux/status_notifier_host_watch.h"
#include "platform/x11/x11_tray_selection_watch.h"

namespace kestrova::platform::qt {

TrayHostWait wait_for_tray_host(
    const std::function<void(const std::string& why)>& on_none_at_start) {
    x11::X11TraySelectionWatch x11;
    xdg::StatusNotifierHostWatch bus;
    // Both are asked each time, so that each takes in what its connection has read.
    auto present = [&] {
        const bool on_bus = bus.present();
        return x11.tray_present() || on_bus;
    };
    const auto throw_if_lost = [&] {
        if (x11.lost()) throw std::runtime_error("X connection for the tray host watch was lost");
    };
    if (present()) return TrayHostWait::there_at_start;
    throw_if_lost();
    on_none_at_start(
        "no system tray available (no StatusNotifier host on the session bus and no X11 "
        "tray)");
    for (;;) {
        // A descriptor of -1 is left out by poll.
        pollfd readable[2] = {{x11.file_descriptor(), POLLIN, 0},
                              {bus.file_descriptor(), POLLIN, 0}};
        poll(readable, 2, bus.ask_again_in_ms());
        if (present()) return TrayHostWait::appeared;
        throw_if_lost();
    }
}

}  // namespace kestrova::platform::qt
