#include "preferences_file.h"

#include <cstdint>
#include <mutex>

#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "library/json_file.h"
#include "preferences_json.h"

namespace kestrova {
namespace {

// As with the bindings file: changes are numbered under the state lock, writes run one at a
// time under a lock of their own, and each writes the newest preferences, so a write that
// lost the race to a later change never puts older values back.
struct PreferencesFile {
    std::mutex write_mutex;
    std::uint64_t changes = 0;         // guarded by the state mutex
    std::uint64_t written_change = 0;  // guarded by write_mutex
};

PreferencesFile& preferences_file() {
    static PreferencesFile instance;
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
    ++preferences_file().changes;
}

void write_newest_preferences() {
    PreferencesFile& file = preferences_file();
    std::lock_guard write_lock(file.write_mutex);
    Preferences newest;
    std::uint64_t change = 0;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        newest = state.preferences;
        change = file.changes;
    }
    if (change == file.written_change) return;
    write_file_atomically(preferences_file_path(), to_file_layout(preferences_json(newest)));
    file.written_change = change;
}

}  // namespace kestrova
