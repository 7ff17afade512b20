#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"

namespace kestrova {

// The layout of every file the program writes: two-space indentation, ASCII only (\u
// escapes, surrogate pairs above U+FFFF), whole reals keep ".0", no newline at the end.
std::string to_file_layout(const nlohmann::ordered_json& value);

// Deepest nesting of arrays and objects accepted from outside the program. The JSON
// library copies and writes values recursively, one stack frame per level, so a file or
// request nested a few hundred thousand levels deep would overflow the stack.
inline constexpr int MAX_JSON_DEPTH = 100;

// JSON text from outside the program (macro files, the bindings file, request bodies).
// Throws nlohmann::json::parse_error when it is not JSON, std::runtime_error when it nests
// deeper than MAX_JSON_DEPTH.
nlohmann::ordered_json parse_json_text(std::string_view text);

// As parse_json_text, but of a top-level object only the members named in `kept_members`
// are built: the others are checked the same way (any fault still throws) and dropped,
// which costs far less than building them.
nlohmann::ordered_json parse_json_members(std::string_view text,
                                          std::span<const std::string_view> kept_members);

// A whole file's bytes; throws std::system_error when it cannot be opened or read, or is
// not a regular file (a folder, FIFO or device is never read).
std::string read_whole_file(const std::filesystem::path& path);

// Replaces `path` with `content` so that a crash or a full disk leaves either the old or
// the new file, never a torn one: a temporary file in the same folder is written, flushed
// to disk, then renamed over the old one, and the folder is flushed so that the rename
// survives a power loss. Throws std::system_error on failure, leaving no temporary file.
void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           platform::FileReaders readers = platform::FileReaders::anyone);

// How many characters (all ASCII) the temporary file of write_file_atomically adds at most
// to the name of the file it replaces: the longest name it makes is that much longer.
std::size_t temporary_name_growth();

// Removes from `folder` the temporary files of writers that were killed halfway (their
// process no longer runs). Never throws.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

}  // namespace kestrova
