#pragma once

#include <filesystem>

namespace kestrova {

// Where the program keeps its files and finds its resources. Set once at start-up before
// any other thread runs, read-only afterwards.
struct AppPaths {
    std::filesystem::path BASE_DIR;       // holds "templates" and "static"
    std::filesystem::path USER_DATA_DIR;  // the data folder
    std::filesystem::path MACROS_DIR;     // "saved_macros" in the data folder
    std::filesystem::path KEYBINDS_FILE;  // "keybinds.json" in the data folder
    bool packaged_mode = false;
};

const AppPaths& app_paths();
void set_app_paths(AppPaths paths);

}  // namespace kestrova
