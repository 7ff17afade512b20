#include "shell_bus.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kestrova::platform::gnome {
namespace {

// The extension answers in a few milliseconds; a shell that takes longer is stuck.
constexpr int SHELL_CALL_TIMEOUT_MS = 5000;

std::string error_text(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

std::string session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return "";
    const std::filesystem::path bus = std::filesystem::path(runtime) / "bus";
    std::error_code error;
    if (!std::filesystem::is_socket(bus, error)) return "";
    return "unix:path=" + bus.string();
}

ShellBus::ShellBus() {
    const std::string address = session_bus_address();
    if (address.empty()) throw std::runtime_error("no session bus");
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr)
        throw std::runtime_error("cannot reach the session bus: " + error_text(error));
    // The program decides when it ends, not the bus.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

ShellBus::~ShellBus() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

GVariant* ShellBus::call(const char* method, GVariant* parameters, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, SHELL_BUS_NAME, SHELL_OBJECT_PATH, SHELL_INTERFACE, method, parameters,
        reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
        SHELL_CALL_TIMEOUT_MS, nullptr, &error);
    if (reply == nullptr) {
        if (error != nullptr) g_dbus_error_strip_remote_error(error);
        throw std::runtime_error(std::string("the GNOME Shell helper's ") + method +
                                 " failed: " + error_text(error));
    }
    return reply;
}

void ShellBus::call_void(const char* method, GVariant* parameters) {
    g_variant_unref(call(method, parameters, "()"));
}

bool ShellBus::shell_present() {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", SHELL_BUS_NAME), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, SHELL_CALL_TIMEOUT_MS, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

ScreenPoint ShellBus::pointer_position() {
    GVariant* reply = call("GetPointer", nullptr, "(iiu)");
    gint32 x = 0;
    gint32 y = 0;
    guint32 mask = 0;
    g_variant_get(reply, "(iiu)", &x, &y, &mask);
    g_variant_unref(reply);
    return {static_cast<double>(x), static_cast<double>(y)};
}

}  // namespace kestrova::platform::gnome
