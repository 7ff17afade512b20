#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/input_types.h"

// The session-bus connection to Kestrova's GNOME Shell extension (gnome/extension), which
// moves the pointer, presses buttons and keys and reports pointer moves, button changes and
// hotkey presses for the program on GNOME's Wayland session.
namespace kestrova::platform::gnome {

inline constexpr const char* SHELL_BUS_NAME = "io.kestrova.Shell";
inline constexpr const char* SHELL_OBJECT_PATH = "/io/kestrova/Shell";
inline constexpr const char* SHELL_INTERFACE = "io.kestrova.Shell1";
// The extension's uuid, as gnome/extension/CMakeLists.txt names it.
inline constexpr const char* SHELL_EXTENSION_UUID = "kestrova@kestrova.io";

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the user's bus in
// XDG_RUNTIME_DIR when it is there; "" for none. No bus is ever started for the asking.
std::string session_bus_address();

// A connection of its own to the session bus. Signals subscribed on it are delivered to the
// main context that was the thread's default when it was made. The extension gives back
// whatever this connection held (buttons, keys, hotkeys, watching) when it closes.
class ShellBus {
  public:
    // Throws std::runtime_error when the session bus cannot be reached.
    ShellBus();
    ~ShellBus();
    ShellBus(const ShellBus&) = delete;
    ShellBus& operator=(const ShellBus&) = delete;

    GDBusConnection* connection() const { return connection_; }

    // Calls a method of the extension's interface and returns its reply (never null; the
    // caller unrefs it). `parameters` may be null and is consumed when floating. Throws
    // std::runtime_error naming the method when the call fails or times out.
    GVariant* call(const char* method, GVariant* parameters, const char* reply_type);
    // The same for a reply of no interest.
    void call_void(const char* method, GVariant* parameters);

    // Where the extension says the pointer is. Throws as call() does.
    ScreenPoint pointer_position();

    // Whether the extension owns its name on this bus now.
    bool shell_present();

  private:
    GDBusConnection* connection_ = nullptr;
};

}  // namespace kestrova::platform::gnome
