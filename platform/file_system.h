#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

// The few file operations whose durability or atomicity the portable library leaves open.
// Failures throw std::system_error whose text starts with what failed ("cannot write
// <path>"), paths in UTF-8.
namespace kestrova::platform {

// Who may read a file the program writes: everyone the folder lets in, or its owner alone
// (POSIX mode 0600; on Windows the data folder in the user's profile is private already).
enum class FileReaders { anyone, owner_only };

// Creates `file`, which must not exist yet, writes `content` and has the system put it on
// the disk before returning. On failure the partial file is removed again. `reported_as`
// is the path the error texts name for a failed write ("cannot write <reported_as>"); a
// file that cannot be created is named itself ("cannot create <file>").
void write_new_file_to_disk(const std::filesystem::path& file, std::string_view content,
                            const std::filesystem::path& reported_as,
                            FileReaders readers = FileReaders::anyone);

// Puts `from` in the place of `to` in one step, replacing any file there, so that a reader
// sees either the old or the new file whole, and makes the change survive a power loss.
// On failure `from` is removed and "cannot replace <to>" thrown.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file. False when there was none to remove (also when a read-only folder
// refuses to look); throws "cannot delete <file>" on any other failure.
bool remove_file(const std::filesystem::path& file);

// True where file names follow Windows' rules: "\\" separates folders as "/" does, and a
// colon names a drive or a stream of a file.
bool windows_file_name_rules();

// The longest name of one file and the longest whole path the file functions here can
// make: bytes on POSIX systems, UTF-16 code units on Windows.
struct FileNameLimits {
    std::size_t max_file_name_length = 0;
    std::size_t max_path_length = 0;
};
FileNameLimits file_name_limits();

// This process's id, and whether the process with an id is known to have ended (false
// while it runs, and when the system cannot tell).
long current_process_id();
bool process_has_ended(long process_id);

}  // namespace kestrova::platform
