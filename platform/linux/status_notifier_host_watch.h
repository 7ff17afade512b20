#pragma once

#include <chrono>

struct DBusConnection;

namespace kestrova::platform::xdg {

// Watches the session bus named by DBUS_SESSION_BUS_ADDRESS, on a libdbus connection of its
// own, for a StatusNotifier host: the org.kde.StatusNotifierWatcher name, owned by a watcher
// that says a host is registered with it (what Qt asks before it shows an icon there).
// Without a reachable bus there is simply never a host; a bus that goes away ends only the
// watch. Its calls wait for their answers, at most 5 s each.
class StatusNotifierHostWatch {
  public:
    StatusNotifierHostWatch();
    ~StatusNotifierHostWatch();
    StatusNotifierHostWatch(const StatusNotifierHostWatch&) = delete;
    StatusNotifierHostWatch& operator=(const StatusNotifierHostWatch&) = delete;

    // Readable whenever the bus has sent something; -1 without a bus.
    int file_descriptor() const;
    // How long until present() should be asked again although nothing arrived (a watcher
    // that has no host yet, or does not answer yet); -1 for never.
    int ask_again_in_ms() const;
    // Takes in what the bus sent and, when the watcher may have changed, asks it.
    bool present();

  private:
    void close();
    bool take_in_messages();
    void ask_watcher();

    DBusConnection* connection_ = nullptr;
    bool present_ = false;
    bool asked_ = false;
    std::chrono::steady_clock::time_point ask_again_at_{};
    bool ask_again_ = false;
};

}  // namespace kestrova::platform::xdg
