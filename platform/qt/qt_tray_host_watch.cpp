#include "qt_tray_host_watch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <string>

// Last: Xlib's macros clash with Qt's headers.
#include <X11/Xlib.h>

namespace kestrova::platform::qt {
namespace {

const QString STATUS_NOTIFIER_WATCHER = QStringLiteral("org.kde.StatusNotifierWatcher");
// The X11 tray protocol has no notice of a new tray for clients that are not docked yet.
constexpr int X11_TRAY_POLL_MS = 500;

Display* qt_display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

}  // namespace

TrayHostWatch::TrayHostWatch(std::function<void()> on_host_appeared)
    : on_host_appeared_(std::move(on_host_appeared)),
      bus_watcher_(
          STATUS_NOTIFIER_WATCHER, QDBusConnection::sessionBus(),
          QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForOwnerChange) {
    QObject::connect(&bus_watcher_, &QDBusServiceWatcher::serviceRegistered,
                     [this](const QString&) { on_host_appeared_(); });
    QObject::connect(&bus_watcher_, &QDBusServiceWatcher::serviceOwnerChanged,
                     [this](const QString&, const QString& old_owner, const QString& new_owner) {
                         // A registration is reported by serviceRegistered already.
                         if (!old_owner.isEmpty() && !new_owner.isEmpty()) on_host_appeared_();
                     });
    if (Display* display = qt_display()) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
        x11_tray_atom_ = XInternAtom(display, name.c_str(), False);
        x11_tray_seen_ = x11_tray_present();
        QObject::connect(&x11_poll_, &QTimer::timeout, [this] {
            const bool present = x11_tray_present();
            const bool appeared = present && !x11_tray_seen_;
            x11_tray_seen_ = present;
            if (appeared) on_host_appeared_();
        });
        x11_poll_.start(X11_TRAY_POLL_MS);
    }
}

bool TrayHostWatch::host_present() {
    return status_notifier_present() || x11_tray_present();
}

bool TrayHostWatch::status_notifier_present() const {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    return bus.interface()->isServiceRegistered(STATUS_NOTIFIER_WATCHER).value();
}

bool TrayHostWatch::x11_tray_present() {
    Display* display = qt_display();
    if (display == nullptr || x11_tray_atom_ == 0) return false;
    return XGetSelectionOwner(display, x11_tray_atom_) != 0;
}

}  // namespace kestrova::platform::qt
