// A macro file's bytes through the load path into the app state, then what follows a load:
// the status record, the preview and a playback of what was loaded, a save of it, the
// listing, and a load of the saved copy, which must give back the same macro.
#include <fstream>

#include "control/api_routes.h"
#include "engine/app_state.h"
#include "fuzz_support.h"
#include "library/macro_files.h"

namespace {

using namespace kestrova;
namespace fs = std::filesystem;

const ApiRoute& route(std::string_view method, std::string_view path) {
    for (const ApiRoute& candidate : api_routes())
        if (candidate.method == method && candidate.path == path) return candidate;
    std::abort();
}

void answer_get(std::string_view path) {
    const ApiAnswer answer = answer_api_request(route("GET", path), "GET", {});
    KESTROVA_FUZZ_CHECK(answer.status == 200);
    (void)api_answer_text(answer);
}

struct Macro {
    EventList events;
    HumanizationSettings settings;
};

Macro current_macro() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return {*state.recorded_events, state.settings};
}

bool same_settings(const HumanizationSettings& a, const HumanizationSettings& b) {
    for (const SettingInfo& setting : SETTINGS_TABLE)
        if (!(a.*setting.member == b.*setting.member)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const AppPaths& paths = fuzz::prepare_fuzz_process("macro-load");
    fuzz::clear_data_folder();
    reset_app_state();

    const fs::path fuzzed = paths.MACROS_DIR / "fuzzed.json";
    std::ofstream(fuzzed, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A damaged file fails the listing as a whole (the request answers 500).
    try {
        (void)list_macros();
    } catch (const std::exception&) {
    }

    const Macro before = current_macro();
    if (!load_macro("fuzzed")) {
        const Macro after = current_macro();
        KESTROVA_FUZZ_CHECK(after.events == before.events);
        KESTROVA_FUZZ_CHECK(same_settings(after.settings, before.settings));
        return 0;
    }
    fs::remove(fuzzed);
    const Macro loaded = current_macro();

    answer_get("/api/status");
    answer_get("/api/preview");
    play_macro();
    answer_get("/api/progress");

    if (!save_macro("saved")) {
        KESTROVA_FUZZ_CHECK(loaded.events.empty());
        return 0;
    }
    const nlohmann::ordered_json listing = list_macros();
    KESTROVA_FUZZ_CHECK(listing.size() == 1 && listing[0]["name"] == "saved");

    reset_app_state();
    KESTROVA_FUZZ_CHECK(load_macro("saved"));
    const Macro reloaded = current_macro();
    KESTROVA_FUZZ_CHECK(reloaded.events == loaded.events);
    KESTROVA_FUZZ_CHECK(same_settings(reloaded.settings, loaded.settings));
    return 0;
}
