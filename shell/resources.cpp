#include "resources.h"

#include <system_error>

#include "platform/system_paths.h"

namespace kestrova {

ResourceLocation locate_resources(const std::filesystem::path& program_dir) {
    std::error_code error;
    if (std::filesystem::is_directory(program_dir / "templates", error)) return {program_dir, false};
    const auto installed = program_dir.parent_path() / "share" / "kestrova";
    if (program_dir.filename() == "bin" && std::filesystem::is_directory(installed / "templates", error))
        return {installed, true};
    return {program_dir, false};
}

std::filesystem::path program_dir() { return platform::program_folder(); }

}  // namespace kestrova
