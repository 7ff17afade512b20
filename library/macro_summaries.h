#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova {

// The summary of one macro file (`name`, `created` and `stats`, copied from the file), or
// nothing when the file does not exist (deleted since the folder was listed). A file that
// cannot be read, is not JSON or lacks one of the three keys throws.
//
// Summaries are kept in memory by the file's path and version, so listing an unchanged
// folder reads no file; any write to a file, or a replacement, has it read again.
std::optional<nlohmann::ordered_json> read_macro_summary(const std::filesystem::path& path);

// Drops the kept summaries of every file but `listed`, so deleted macros do not stay in
// memory.
void forget_macro_summaries_except(const std::vector<std::filesystem::path>& listed);

}  // namespace kestrova
