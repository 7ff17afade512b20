#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::platform {

enum class SystemKind { linux_like, macos, windows };

// The system this program was built for.
SystemKind this_system();

// An environment variable's value as UTF-8; nullopt when it is not set.
std::optional<std::string> environment_value(const char* name);

// The user's home folder: on POSIX systems HOME, or the password database's entry when HOME
// is unset or empty; on Windows USERPROFILE. The current folder when none is known.
std::filesystem::path home_folder();

// The running program's executable file; empty when the system cannot tell.
std::filesystem::path program_file();

// The folder holding the running program's executable; the current folder when unknown.
std::filesystem::path program_folder();

}  // namespace kestrova::platform
