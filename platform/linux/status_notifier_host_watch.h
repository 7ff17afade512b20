#pragma once

#include <functional>
#include <memory>

namespace kestrova::platform::xdg {

// Watches the session bus named by DBUS_SESSION_BUS_ADDRESS, on a GDBus connection of its
// own, for a StatusNotifier host: the org.kde.StatusNotifierWatcher name, owned by a watcher
// that says a host is registered with it (what Qt asks before it shows an icon there).
// Works in the calling thread's default GLib main context, which the caller iterates;
// without a reachable bus there is simply never a host, and a bus that goes away ends only
// the watch.
class StatusNotifierHostWatch {
  public:
    // on_change runs in that main context whenever present() or settled() may have changed.
    explicit StatusNotifierHostWatch(std::function<void()> on_change);
    // Iterates the main context until every call still under way has ended.
    ~StatusNotifierHostWatch();
    StatusNotifierHostWatch(const StatusNotifierHostWatch&) = delete;
    StatusNotifierHostWatch& operator=(const StatusNotifierHostWatch&) = delete;

    bool present() const;
    // The bus has given its first answer: present() is known, not just not known yet.
    bool settled() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace kestrova::platform::xdg
