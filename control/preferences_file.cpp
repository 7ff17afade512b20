#include "preferences_file.h"

#include <mutex>

#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "library/json_file.h"
#include "newest_state_file.h"
#include "preferences_json.h"

namespace kestrova {
namespace {

NewestStateFile& preferences_file() {
    static NewestStateFile instance;
    return instance;
}

}  // namespace

std::filesystem::path preferences_file_path() {
    return app_paths().USER_DATA_DIR / "preferences.json";
}

Preferences load_preferences() {
    try {
        // Missing, unreadable or not a regular file (a FIFO would block start-up): defaults.
        return preferences_from_file_json(
            parse_json_text(read_whole_file(preferences_file_path())));
    } catch (...) {
    }
    return Preferences{};
}

void note_preferences_change() {
    preferences_file().note_change();
}

void write_newest_preferences() {
    preferences_file().write_newest([](const AppState& state) { return state.preferences; },
                                    [](const Preferences& newest) {
                                        write_file_atomically(
                                            preferences_file_path(),
                                            to_file_layout(preferences_json(newest)));
                                    });
}

}  // namespace kestrova
