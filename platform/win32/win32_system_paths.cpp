#include <windows.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/system_paths.h"
#include "wide_text.h"

namespace kestrova::platform {

SystemKind this_system() { return SystemKind::windows; }

std::optional<std::string> environment_value(const char* name) {
    const std::wstring wide_name = win32::wide_from_utf8(name);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    return win32::utf8_from_wide(value);
}

std::filesystem::path home_folder() {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile != nullptr && *profile != 0)
        return profile;
    std::error_code error;
    return std::filesystem::current_path(error);
}

std::filesystem::path program_file() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) break;
        if (length < name.size()) return std::filesystem::path(std::wstring(name.data(), length));
        name.resize(name.size() * 2);
        if (name.size() > 32768) break;
    }
    return {};
}

std::filesystem::path program_folder() {
    const auto exe = program_file();
    std::error_code error;
    if (exe.empty()) return std::filesystem::current_path(error);
    return exe.parent_path();
}

}  // namespace kestrova::platform
