#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// File names travel through the program as UTF-8 (JSON, the page, console lines). A path
// made from a plain std::string takes the system's narrow encoding, which on Windows is a
// legacy code page that loses most of Unicode; these go through UTF-8 on every system.
namespace kestrova {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace kestrova
