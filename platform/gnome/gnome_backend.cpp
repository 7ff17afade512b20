#include "gnome_backend.h"

#include <stdexcept>
#include <thread>

#include "gnome_device_input_watch.h"
#include "gnome_keyboard_hook.h"
#include "gnome_mouse_hook.h"
#include "gnome_pointer_controller.h"
#include "shell_bus.h"

namespace kestrova::platform::gnome {
namespace {

class NoPixelReader final : public PixelReader {
  public:
    std::optional<Rgb> read(int, int) override {
        throw std::runtime_error(
            "GNOME on Wayland shows no program the screen's pixels: colour waits need an X11 "
            "session");
    }
};

bool gnome_shell_present(ShellBus& bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.gnome.Shell"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// Whether the shell's settings enable the extension: only then is it worth waiting for.
bool helper_enabled() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE);
    if (schema == nullptr) return false;
    bool enabled = false;
    if (g_settings_schema_has_key(schema, "enabled-extensions") &&
        g_settings_schema_has_key(schema, "disable-user-extensions")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar** uuids = g_settings_get_strv(settings, "enabled-extensions");
        enabled = g_strv_contains(uuids, SHELL_EXTENSION_UUID) &&
                  !g_settings_get_boolean(settings, "disable-user-extensions");
        g_strfreev(uuids);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return enabled;
}

constexpr auto HELPER_POLL = std::chrono::milliseconds(100);

}  // namespace

std::unique_ptr<MouseHook> create_mouse_hook() {
    return std::make_unique<GnomeMouseHook>();
}

std::unique_ptr<KeyboardHook> create_keyboard_hook() {
    return std::make_unique<GnomeKeyboardHook>();
}

std::unique_ptr<PointerController> create_pointer_controller() {
    return std::make_unique<GnomePointerController>();
}

std::unique_ptr<DeviceInputWatch> create_device_input_watch() {
    return std::make_unique<GnomeDeviceInputWatch>();
}

std::unique_ptr<PixelReader> create_pixel_reader() {
    return std::make_unique<NoPixelReader>();
}

std::optional<ScreenSize> screen_size() {
    try {
        ShellBus bus;
        GVariant* reply = bus.call("GetScreenSize", nullptr, "(ii)");
        gint32 width = 0;
        gint32 height = 0;
        g_variant_get(reply, "(ii)", &width, &height);
        g_variant_unref(reply);
        if (width <= 0 || height <= 0) return std::nullopt;
        return ScreenSize{width, height};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool shell_helper_answers(std::chrono::milliseconds patience) {
    try {
        ShellBus bus;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (bus.shell_present()) {
                g_variant_unref(bus.call("Version", nullptr, "(s)"));
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline || !gnome_shell_present(bus) ||
                !helper_enabled())
                return false;
            std::this_thread::sleep_for(HELPER_POLL);
        }
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestrova::platform::gnome
