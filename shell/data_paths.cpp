#include "data_paths.h"

#include <cstdlib>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace kestrova {

std::filesystem::path user_data_dir_for(
    SystemKind system, const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::filesystem::path& home) {
    switch (system) {
        case SystemKind::macos:
            return home / "Library" / "Application Support" / "Kestrova";
        case SystemKind::windows: {
            auto appdata = getenv("APPDATA");
            return (appdata && !appdata->empty() ? std::filesystem::path(*appdata) : home) /
                   "Kestrova";
        }
        case SystemKind::linux_like:
            break;
    }
    return home / ".kestrova";
}

SystemKind current_system() {
#if defined(_WIN32)
    return SystemKind::windows;
#elif defined(__APPLE__)
    return SystemKind::macos;
#else
    return SystemKind::linux_like;
#endif
}

std::filesystem::path home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
#if !defined(_WIN32)
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
#endif
    return std::filesystem::current_path();
}

std::filesystem::path user_data_dir() {
    return user_data_dir_for(
        current_system(),
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        },
        home_dir());
}

}  // namespace kestrova
