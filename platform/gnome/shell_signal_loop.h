#pragma once

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "shell_bus.h"

namespace kestrova::platform::gnome {

// The thread a hook runs on, listening to the extension's signals on a connection of its own
// with a main context of its own. Each time the extension appears on the bus (at the start,
// and again after the shell restarted it) `start` runs, to ask it for what the hook needs
// (watching, the hotkeys), since the extension forgets a client when it goes.
class ShellSignalLoop {
  public:
    using Start = std::function<void(ShellBus&)>;
    using OnSignal =
        std::function<void(ShellBus&, const std::string& member, GVariant* parameters)>;
    using OnWake = std::function<void(ShellBus&)>;

    ShellSignalLoop();
    ~ShellSignalLoop();
    ShellSignalLoop(const ShellSignalLoop&) = delete;
    ShellSignalLoop& operator=(const ShellSignalLoop&) = delete;

    // Blocks until stop(). Throws std::runtime_error when the bus cannot be reached or closes,
    // or when `start` throws. Callbacks run on the calling thread; an exception from
    // `on_signal` or `on_wake` is dropped.
    void run(const Start& start, const OnSignal& on_signal, const OnWake& on_wake = {});
    // Any thread, before or during run(): run() returns soon after.
    void stop();
    // Any thread: `on_wake` runs soon on run()'s thread (at once when run() starts later).
    void wake();

  private:
    struct Session;
    static void on_shell_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
    static void on_shell_vanished(GDBusConnection*, const gchar*, gpointer data);
    static void on_signal_received(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* member, GVariant* parameters, gpointer data);
    static void on_closed(GDBusConnection*, gboolean, GError*, gpointer data);

    GMainContext* context_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> woken_{false};
};

}  // namespace kestrova::platform::gnome
