#pragma once

#include <filesystem>

namespace kestrova {

struct ResourceLocation {
    std::filesystem::path base_dir;
    bool packaged_mode = false;
};

// A development run finds "templates" and "static" next to the program; an installed one
// (program in <prefix>/bin) finds them in <prefix>/share/kestrova.
ResourceLocation locate_resources(const std::filesystem::path& program_dir);

std::filesystem::path program_dir();

}  // namespace kestrova
