#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/system_paths.h"

namespace kestrova::platform {

SystemKind this_system() { return SystemKind::linux_like; }

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    std::error_code error;
    return std::filesystem::current_path(error);
}

std::filesystem::path program_file() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe;
}

std::filesystem::path program_folder() {
    const auto exe = program_file();
    std::error_code error;
    if (exe.empty()) return std::filesystem::current_path(error);
    return exe.parent_path();
}

}  // namespace kestrova::platform
