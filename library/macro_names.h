#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Which names a macro's file ("<name>.json" in the macros folder) may have.
namespace kestrova {

// True for a name whose file would not lie directly inside the macros folder: one holding
// a slash or a NUL, and under Windows rules also a backslash or a colon (a drive prefix, or
// a hidden stream of another file). Loads and deletes refuse only these, so that a file of
// any other name, wherever it came from, can still be loaded and deleted.
bool leaves_macro_folder(std::string_view name, bool windows_rules);

// What the system allows where the macros folder lies. Lengths count bytes on POSIX
// systems and UTF-16 code units under Windows rules.
struct MacroNameRules {
    // Windows' reserved characters, device names and trailing dots and spaces.
    bool windows = false;
    std::size_t max_file_name_length = 255;  // one path component
    std::size_t max_path_length = 4095;      // the whole path, folders included
    std::size_t folder_path_length = 0;      // the macros folder's path
};

// The rules of this system for the macros folder in use.
MacroNameRules current_macro_name_rules();

// Why a macro cannot be saved under `name`, as the page shows it, or nothing when it can:
// a name that leaves the folder, holds a control character, one of the characters Windows
// reserves (`< > " | ? *`) or is a device name there, ends with a dot or space there, or
// whose file (or its temporary file while it is written) would be too long a name.
std::optional<std::string> macro_name_refusal(std::string_view name, const MacroNameRules& rules);

}  // namespace kestrova
