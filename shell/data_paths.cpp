#include "data_paths.h"

#include "platform/utf8_path.h"

namespace kestrova {

std::filesystem::path user_data_dir_for(
    SystemKind system, const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::filesystem::path& home) {
    switch (system) {
        case SystemKind::macos:
            return home / "Library" / "Application Support" / "Kestrova";
        case SystemKind::windows: {
            auto appdata = getenv("APPDATA");
            return (appdata && !appdata->empty() ? path_from_utf8(*appdata) : home) /
                   "Kestrova";
        }
        case SystemKind::linux_like:
            break;
    }
    return home / ".kestrova";
}

std::filesystem::path user_data_dir() {
    return user_data_dir_for(platform::this_system(), platform::environment_value,
                             platform::home_folder());
}

}  // namespace kestrova
