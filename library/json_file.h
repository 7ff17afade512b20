#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrova {

// The layout of every file the program writes: two-space indentation, ASCII only (\u
// escapes, surrogate pairs above U+FFFF), whole reals keep ".0", no newline at the end.
std::string to_file_layout(const nlohmann::ordered_json& value);

// A whole file's bytes; throws std::system_error when it cannot be opened or read.
std::string read_whole_file(const std::filesystem::path& path);

// Replaces `path` with `content` so that a crash or a full disk leaves either the old or
// the new file, never a torn one: a temporary file in the same folder is written, flushed
// to disk, then renamed over the old one. Throws std::system_error on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace kestrova
