#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>

#include "platform/gnome_helper.h"
#include "platform/system_paths.h"
#include "shell_bus.h"

namespace kestrova::platform {
namespace {

// The major version `gnome-shell --version` prints ("GNOME Shell 43.9"); nullopt without
// a GNOME Shell.
std::optional<int> gnome_shell_major_version() {
    FILE* output = popen("gnome-shell --version 2>/dev/null", "r");
    if (output == nullptr) return std::nullopt;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, output) != nullptr) text += buffer;
    pclose(output);
    const std::string prefix = "GNOME Shell ";
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    int major = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + prefix.size(); i < text.size() && text[i] >= '0' && text[i] <= '9';
         ++i, ++digits)
        major = major * 10 + (text[i] - '0');
    if (digits == 0 || digits > 4) return std::nullopt;
    return major;
}

std::filesystem::path user_extensions_folder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path data = data_home != nullptr && *data_home == '/'
                                           ? std::filesystem::path(data_home)
                                           : home_folder() / ".local" / "share";
    return data / "gnome-shell" / "extensions";
}

// Adds the extension to the shell's enabled ones and lets user extensions load.
std::string enable_in_settings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source != nullptr
                                  ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE)
                                  : nullptr;
    if (schema == nullptr)
        return "GNOME Shell's settings schema (org.gnome.shell) is not installed";
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar** enabled = g_settings_get_strv(settings, "enabled-extensions");
    bool written = true;
    if (!g_strv_contains(enabled, gnome::SHELL_EXTENSION_UUID)) {
        GStrvBuilder* builder = g_strv_builder_new();
        g_strv_builder_addv(builder, const_cast<const char**>(enabled));
        g_strv_builder_add(builder, gnome::SHELL_EXTENSION_UUID);
        gchar** wanted = g_strv_builder_end(builder);
        written = g_settings_set_strv(settings, "enabled-extensions", wanted);
        g_strfreev(wanted);
        g_strv_builder_unref(builder);
    }
    written = g_settings_set_boolean(settings, "disable-user-extensions", FALSE) && written;
    g_settings_sync();
    g_strfreev(enabled);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return written ? "" : "GNOME Shell's settings could not be changed";
}

}  // namespace

GnomeHelperInstall install_gnome_helper(const std::filesystem::path& formats_folder) {
    GnomeHelperInstall result;
    try {
        const std::optional<int> version = gnome_shell_major_version();
        if (!version) {
            result.error =
                "GNOME Shell is not installed: the helper is for GNOME's Wayland session";
            return result;
        }
        const std::filesystem::path source =
            formats_folder / (*version >= 45 ? "45" : "43") / gnome::SHELL_EXTENSION_UUID;
        std::error_code error;
        if (!std::filesystem::is_regular_file(source / "metadata.json", error)) {
            result.error = "The GNOME Shell helper's files are missing from " + source.string();
            return result;
        }
        result.folder = user_extensions_folder() / gnome::SHELL_EXTENSION_UUID;
        std::filesystem::remove_all(result.folder);
        std::filesystem::create_directories(result.folder.parent_path());
        std::filesystem::copy(source, result.folder, std::filesystem::copy_options::recursive);
        result.error = enable_in_settings();
        result.success = result.error.empty();
    } catch (const std::exception& failure) {
        result.error =
            std::string("The GNOME Shell helper could not be installed: ") + failure.what();
    }
    return result;
}

}  // namespace kestrova::platform
