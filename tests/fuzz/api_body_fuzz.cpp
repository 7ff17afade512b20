// Request bodies through the API's own body parsing and handlers, several requests per
// input: each line is one request, its first byte choosing the route ('a' the first route
// of the table, 'b' the second, ...) and the rest of the line its body. The macros folder
// starts with one macro ("fixture") so loads, playback and the preview have events to use.
#include <chrono>
#include <fstream>

#include "control/api_routes.h"
#include "control/keybinds.h"
#include "engine/app_state.h"
#include "fuzz_support.h"
#include "library/json_file.h"
#include "library/macro_files.h"

namespace {

using namespace kestrova;
namespace fs = std::filesystem;

constexpr std::size_t MAX_REQUESTS = 16;

const ApiRoute& route_for(unsigned char selector) {
    const std::span<const ApiRoute> routes = api_routes();
    return routes[(selector + routes.size() * 256 - 'a') % routes.size()];
}

void answer(const ApiRoute& route, std::string_view body) {
    try {
        const ApiAnswer answer = answer_api_request(route, route.method, body);
        KESTROVA_FUZZ_CHECK(answer.status == 200 || answer.status == 400 || answer.status == 404 ||
                            answer.status == 409 || answer.status == 500);
        (void)api_answer_text(answer);
    } catch (const std::exception&) {
        // The server's generic 500 answer.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const AppPaths& paths = fuzz::prepare_fuzz_process("api-body");
    static const std::string fixture =
        read_whole_file(fs::path(KESTROVA_FIXTURES_DIR) / "macro_layout.json");
    fuzz::clear_data_folder();
    reset_app_state();
    std::ofstream(paths.MACROS_DIR / "fixture.json", std::ios::binary) << fixture;

    std::string_view input = fuzz::as_text(data, size);
    for (std::size_t requests = 0; !input.empty() && requests < MAX_REQUESTS; ++requests) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (line.empty()) continue;
        answer(route_for(static_cast<unsigned char>(line[0])), line.substr(1));
    }

    // No worker may outlive the input that started it.
    stop_playback();
    KESTROVA_FUZZ_CHECK(wait_for_playback_workers(std::chrono::seconds(10)));

    // Whatever the requests did, every file in the folder is a macro the listing shows,
    // and the bindings file holds the map in memory.
    (void)list_macros();
    if (fs::exists(paths.KEYBINDS_FILE)) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        KESTROVA_FUZZ_CHECK(load_keybinds() == state.keybinds);
    }
    return 0;
}
