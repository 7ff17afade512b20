#include "macro_names.h"

#include <array>

#include "engine/app_paths.h"
#include "json_file.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace kestrova {
namespace {

constexpr std::string_view FILE_EXTENSION = ".json";
// Beside the separators: what Windows refuses in a file name.
constexpr std::string_view WINDOWS_RESERVED_CHARACTERS = "<>\"|?*";

bool is_control_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The text's length as the system counts it: UTF-8 bytes, or UTF-16 code units (one for
// each character, two above U+FFFF, whose UTF-8 lead byte is 0xF0 or more).
std::size_t system_length(std::string_view text, bool windows) {
    if (!windows) return text.size();
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_upper(text[i]) != upper[i]) return false;
    return true;
}

// Windows opens a device, not a file, for these names with any extension: the part before
// the first dot, trailing spaces left out, decides ("nul.txt.json", "Com1 .json").
bool is_windows_device_name(std::string_view file_name) {
    std::string_view base = file_name.substr(0, file_name.find('.'));
    while (base.ends_with(' ')) base.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ignoring_ascii_case(base, device)) return true;
    if (base.size() < 4) return false;
    const std::string_view port = base.substr(0, 3);
    if (!equals_ignoring_ascii_case(port, "COM") && !equals_ignoring_ascii_case(port, "LPT"))
        return false;
    const std::string_view number = base.substr(3);
    // Digits 0-9, and the superscripts ¹ ² ³ that Windows takes for 1 2 3.
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string must_not_contain(char c) {
    return std::string("Macro name must not contain \"") + c + "\"";
}

}  // namespace

bool leaves_macro_folder(std::string_view name, bool windows_rules) {
    if (name.find('/') != std::string_view::npos) return true;
    if (name.find('\0') != std::string_view::npos) return true;
    if (windows_rules) {
        if (name.find('\\') != std::string_view::npos) return true;
        // A drive ("C:x") leaves the folder; any other colon names a hidden stream of
        // another file ("a:b.json" is stream "b.json" of file "a") that no listing shows.
        if (name.find(':') != std::string_view::npos) return true;
    }
    return false;
}

MacroNameRules current_macro_name_rules() {
    const platform::FileNameLimits limits = platform::file_name_limits();
    const bool windows = platform::windows_file_name_rules();
    return {windows, limits.max_file_name_length, limits.max_path_length,
            system_length(utf8_from_path(app_paths().MACROS_DIR), windows)};
}

std::optional<std::string> macro_name_refusal(std::string_view name, const MacroNameRules& rules) {
    for (const char c : name)
        if (is_control_character(c)) return "Macro name must not contain control characters";
    const std::string_view separators = rules.windows ? "/\\:" : "/";
    for (const char c : name)
        if (separators.find(c) != std::string_view::npos) return must_not_contain(c);

    const std::string file_name = std::string(name) + std::string(FILE_EXTENSION);
    if (rules.windows) {
        for (const char c : name)
            if (WINDOWS_RESERVED_CHARACTERS.find(c) != std::string_view::npos)
                return must_not_contain(c);
        if (name.ends_with('.') || name.ends_with(' '))
            return "Macro name must not end with a dot or a space";
        if (is_windows_device_name(file_name))
            return "Macro name must not be a device name of Windows (CON, PRN, AUX, NUL, "
                   "COM0-COM9, LPT0-LPT9), with or without an extension";
    }

    // The temporary file written first has the longest name and path of the save.
    const std::size_t longest_name =
        system_length(file_name, rules.windows) + temporary_name_growth();
    const std::size_t longest_path = rules.folder_path_length + 1 + longest_name;
    if (longest_name > rules.max_file_name_length || longest_path > rules.max_path_length)
        return "Macro name is too long for a file name on this system";
    return std::nullopt;
}

}  // namespace kestrova
