#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrova {

enum class SystemKind { linux_like, macos, windows };

// The data folder for a system, from an environment lookup and the user's home folder.
std::filesystem::path user_data_dir_for(
    SystemKind system, const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::filesystem::path& home);

SystemKind current_system();
// HOME, or the password database's entry when HOME is unset or empty.
std::filesystem::path home_dir();
// The data folder of this system and this user.
std::filesystem::path user_data_dir();

}  // namespace kestrova
