#include "hotkeys.h"

#include <string>

#include "engine/app_state.h"
#include "engine/console.h"
#include "engine/playback.h"
#include "engine/recorder.h"
#include "key_text.h"

namespace kestrova {
namespace {

// A binding as compared with key texts: upper-cased, the default when missing. The loaded
// map holds texts only; anything else is compared as its JSON text, as the banner shows it.
std::string binding(const nlohmann::ordered_json& keybinds, const char* name,
                    const char* fallback) {
    if (!keybinds.is_object()) return fallback;
    auto it = keybinds.find(name);
    if (it == keybinds.end()) return fallback;
    return upper_case_ascii(it->is_string() ? it->get<std::string>() : it->dump());
}

struct Snapshot {
    std::string record_key;
    std::string playback_key;
    bool playing = false;
    bool recording = false;
    bool has_events = false;
};

Snapshot snapshot() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return {binding(state.keybinds, "record_key", "F2"),
            binding(state.keybinds, "playback_key", "F3"), state.playing, state.recording,
            !state.recorded_events->empty()};
}

void handle_key(const platform::KeyStroke& key) {
    const std::optional<std::string> text = key_text(key);
    if (!text) return;
    const Snapshot now = snapshot();
    if (*text == now.record_key) {
        console_line(*text + " pressed - toggling recording");
        toggle_recording();
    } else if (*text == now.playback_key) {
        if (now.playing) {
            // The stop first: the console may be slow to take the line.
            stop_playback();
            console_line(*text + " pressed - stopping playback");
        } else if (now.has_events && !now.recording) {
            console_line(*text + " pressed - starting playback");
            // The worker's own start rule settles a race with another start.
            start_playback_thread();
        }
    }
}

}  // namespace

void on_key_press(const platform::KeyStroke& key) {
    try {
        handle_key(key);
    } catch (...) {
        // The hook goes on delivering presses.
    }
}

void start_keyboard_listener(platform::KeyboardHook& hook) {
    try {
        hook.run(on_key_press);
    } catch (...) {
    }
}

}  // namespace kestrova
