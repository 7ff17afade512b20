#include "app_paths.h"

namespace kestrova {
namespace {

AppPaths& paths_storage() {
    static AppPaths paths;
    return paths;
}

}  // namespace

const AppPaths& app_paths() { return paths_storage(); }
void set_app_paths(AppPaths paths) { paths_storage() = std::move(paths); }

}  // namespace kestrova
