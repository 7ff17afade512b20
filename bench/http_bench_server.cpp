// The program's HTTP server alone, for load benchmarks: serves on a free loopback port,
// prints the port on the first line and runs until killed. The request log is off, as in
// packaged mode, unless the first argument is --development.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "control/http_server.h"
#include "engine/app_paths.h"
#include "engine/app_state.h"

int main(int argc, char** argv) {
    const bool development = argc > 1 && std::string_view(argv[1]) == "--development";
    namespace fs = std::filesystem;
    kestrova::AppPaths paths;
    paths.BASE_DIR = fs::temp_directory_path();
    paths.USER_DATA_DIR = fs::temp_directory_path() / "kestrova-bench-data";
    paths.MACROS_DIR = paths.USER_DATA_DIR / "saved_macros";
    paths.KEYBINDS_FILE = paths.USER_DATA_DIR / "keybinds.json";
    paths.packaged_mode = !development;
    kestrova::set_app_paths(paths);
    kestrova::reset_app_state();

    const auto server = kestrova::build_http_server({.log_requests = development});
    const int port = server->bind_listening(kestrova::HTTP_HOST, 0);
    if (port <= 0) {
        std::fprintf(stderr, "cannot bind a loopback port\n");
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server->run() ? 0 : 1;
}
