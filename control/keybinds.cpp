#include "keybinds.h"

#include <cstdint>
#include <mutex>

#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "hotkeys.h"
#include "key_text.h"
#include "library/json_file.h"
#include "newest_state_file.h"

namespace kestrova {
namespace {

// An object whose bindings, where present, are texts; anything else is damaged or foreign.
bool is_bindings_map(const nlohmann::ordered_json& parsed) {
    if (!parsed.is_object()) return false;
    for (const char* binding : {"record_key", "playback_key", "mark_key"}) {
        auto it = parsed.find(binding);
        if (it != parsed.end() && !it->is_string()) return false;
    }
    return true;
}

NewestStateFile& bindings_file() {
    static NewestStateFile instance;
    return instance;
}

// Throws when the write fails; the next change's write tries again with the newest map.
void write_newest_map() {
    bindings_file().write_newest(
        [](const AppState& state) { return state.keybinds; },
        [](const nlohmann::ordered_json& newest) { save_keybinds(newest); });
}

struct WriteHook {
    std::mutex mutex;
    std::function<void()> hook;
};

WriteHook& write_hook() {
    static WriteHook instance;
    return instance;
}

void run_write_hook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(write_hook().mutex);
        hook = write_hook().hook;
    }
    if (hook) hook();
}

}  // namespace

nlohmann::ordered_json load_keybinds() {
    try {
        // Missing, unreadable or not a regular file (a FIFO would block start-up): defaults.
        auto parsed = parse_json_text(read_whole_file(app_paths().KEYBINDS_FILE));
        if (is_bindings_map(parsed)) {
            // A file from before the mark key was bindable binds it to its default.
            if (!parsed.contains("mark_key")) parsed["mark_key"] = default_keybinds()["mark_key"];
            return parsed;
        }
    } catch (...) {
    }
    return default_keybinds();
}

void save_keybinds(const nlohmann::ordered_json& keybinds) {
    write_file_atomically(app_paths().KEYBINDS_FILE, to_file_layout(keybinds));
}

std::optional<nlohmann::ordered_json> change_binding(const std::string& type,
                                                     const std::string& key) {
    const char* binding = type == "record"     ? "record_key"
                          : type == "playback" ? "playback_key"
                          : type == "mark"     ? "mark_key"
                                               : nullptr;
    if (binding == nullptr) return std::nullopt;
    nlohmann::ordered_json keybinds;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.keybinds[binding] = upper_case_ascii(key);
        keybinds = state.keybinds;
        bindings_file().note_change();
    }
    hotkeys_rebound();
    run_write_hook();
    write_newest_map();
    return keybinds;
}

void set_binding_write_hook(std::function<void()> hook) {
    std::lock_guard lock(write_hook().mutex);
    write_hook().hook = std::move(hook);
}

}  // namespace kestrova
