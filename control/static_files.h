#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The regular file that `file_path` (the part of a "/static/..." request after the
// folder) names inside `static_dir`. Nothing outside the folder is ever served: ".."
// segments are refused and links are followed before the containment check.
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& static_dir,
                                                         std::string_view file_path);

// The Content-Type of a served file, by its extension.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace kestrova
