#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/system_paths.h"

namespace kestrova {

using platform::SystemKind;

// The data folder for a system, from an environment lookup and the user's home folder.
std::filesystem::path user_data_dir_for(
    SystemKind system, const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::filesystem::path& home);

// The data folder of this system and this user.
std::filesystem::path user_data_dir();

}  // namespace kestrova
