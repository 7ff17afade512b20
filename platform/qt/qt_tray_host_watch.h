#pragma once

#include <QDBusServiceWatcher>
#include <QTimer>
#include <functional>

namespace kestrova::platform::qt {

// Watches, for as long as it lives, for a tray host to show icons in: a StatusNotifierWatcher
// on the session bus, or an X11 tray (the owner of the _NET_SYSTEM_TRAY_S<screen> selection).
// A panel that starts after this program, or restarts, is one appearing. Needs the running
// QGuiApplication; calls on_host_appeared on the application's thread each time one appears.
class TrayHostWatch {
  public:
    explicit TrayHostWatch(std::function<void()> on_host_appeared);
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    // Whether a host is there now.
    bool host_present();

  private:
    bool status_notifier_present() const;
    bool x11_tray_present();

    std::function<void()> on_host_appeared_;
    QDBusServiceWatcher bus_watcher_;
    QTimer x11_poll_;
    unsigned long x11_tray_atom_ = 0;
    bool x11_tray_seen_ = false;
};

}  // namespace kestrova::platform::qt
