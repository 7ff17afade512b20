#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The freedesktop autostart entry that starts this program at login, as text: pure functions
// behind platform/login_start.h, kept apart so they can be checked without a session.
namespace kestrova::platform::xdg {

// "$XDG_CONFIG_HOME/autostart", or "~/.config/autostart" when the variable is unset, empty or
// not an absolute path (as the base directory rules say).
std::filesystem::path autostart_folder(
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::filesystem::path& home);

// One argument of an Exec line: quoted where the desktop entry rules ask for it, "%" doubled,
// and escaped again as a desktop entry string value (so "\" inside quotes becomes "\\\\").
std::string exec_argument(std::string_view argument);

// The whole entry: a Kestrova application whose Exec starts `program`.
std::string autostart_entry_text(const std::filesystem::path& program);

// Whether an entry's text leaves it on: not Hidden=true and not X-GNOME-Autostart-enabled=false
// in its [Desktop Entry] group (how session tools switch an entry off without removing it).
bool entry_is_enabled(std::string_view text);

}  // namespace kestrova::platform::xdg
