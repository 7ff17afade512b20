#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrova {

// The macro's file ("<name>.json" in MACROS_DIR), or nullopt for a name whose file would
// leave the folder (leaves_macro_folder).
std::optional<std::filesystem::path> macro_file_path(std::string_view name);

// Writes the current macro with a status record and the settings. False when there is
// nothing to save or the name is refused (macro_name_refusal says why); a failure to write
// throws.
bool save_macro(const std::string& name);

// Replaces the current macro (and the settings, when the file has them) from a file.
// Reports on the console; false on any failure; never throws.
bool load_macro(const std::string& name);

// Summaries (name, created, stats) of every ".json" file, in folder order. A file that
// cannot be read, parsed or lacks one of the three keys fails the whole call (throws).
nlohmann::ordered_json list_macros();

// Removes the macro's file: true when one was removed, false for an empty or refused name
// or a missing file. Other failures (the name is a folder) throw.
bool delete_macro(const std::string& name);

}  // namespace kestrova
