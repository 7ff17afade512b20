#include "xdg_autostart_entry.h"

namespace kestrova::platform::xdg {
namespace {

// Characters that make an Exec argument need quotes (the desktop entry rules' reserved set,
// and white space).
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
// Characters that need a backslash inside a quoted argument.
constexpr std::string_view ESCAPED_IN_QUOTES = "\"`$\\";

// The escapes of a desktop entry string value, applied to the whole Exec value.
std::string string_value(std::string_view text) {
    std::string value;
    for (const char c : text) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view white = " \t\r";
    const auto first = text.find_first_not_of(white);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(white) - first + 1);
}

}  // namespace

std::filesystem::path autostart_folder(
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::filesystem::path& home) {
    const auto config = getenv("XDG_CONFIG_HOME");
    if (config && !config->empty() && std::filesystem::path(*config).is_absolute())
        return std::filesystem::path(*config) / "autostart";
    return home / ".config" / "autostart";
}

std::string exec_argument(std::string_view argument) {
    std::string quoted;
    const bool needs_quotes =
        argument.empty() || argument.find_first_of(RESERVED) != std::string_view::npos;
    if (needs_quotes) quoted += '"';
    for (const char c : argument) {
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (needs_quotes && ESCAPED_IN_QUOTES.find(c) != std::string_view::npos) quoted += '\\';
        quoted += c;
    }
    if (needs_quotes) quoted += '"';
    return string_value(quoted);
}

std::string autostart_entry_text(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrova\n"
           "Comment=Start Kestrova when you log in\n"
           "Exec=" +
           exec_argument(program.string()) +
           "\n"
           "Icon=kestrova\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool entry_is_enabled(std::string_view text) {
    bool in_main_group = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

}  // namespace kestrova::platform::xdg
