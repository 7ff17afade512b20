// The program's HTTP server alone, for load benchmarks: serves on a free loopback port,
// prints the port on the first line and runs until killed. The request log is off, as
// in packaged mode.
#include <httplib.h>

#include <cstdio>
#include <filesystem>

#include "control/http_server.h"
#include "engine/app_paths.h"
#include "engine/app_state.h"

int main() {
    namespace fs = std::filesystem;
    kestrova::AppPaths paths;
    paths.BASE_DIR = fs::temp_directory_path();
    paths.USER_DATA_DIR = fs::temp_directory_path() / "kestrova-bench-data";
    paths.MACROS_DIR = paths.USER_DATA_DIR / "saved_macros";
    paths.KEYBINDS_FILE = paths.USER_DATA_DIR / "keybinds.json";
    paths.packaged_mode = true;
    kestrova::set_app_paths(paths);
    kestrova::reset_app_state();

    const auto server = kestrova::build_http_server({.log_requests = false});
    const int port = server->bind_listening(kestrova::HTTP_HOST, 0);
    if (port <= 0) {
        std::fprintf(stderr, "cannot bind a loopback port\n");
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server->listen_after_bind() ? 0 : 1;
}
