#include "hotkeys.h"

#include <mutex>
#include <set>
#include <string>

#include "engine/app_state.h"
#include "engine/console.h"
#include "engine/own_keys.h"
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
    std::string mark_key;
    bool playing = false;
    bool recording = false;
    bool has_events = false;
};

Snapshot snapshot() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return {binding(state.keybinds, "record_key", "F2"),
            binding(state.keybinds, "playback_key", "F3"),
            binding(state.keybinds, "mark_key", "F4"),
            state.playing,
            state.recording,
            !state.recorded_events->empty()};
}

// Hotkeys pressed and not yet released, by their recorded names: their releases are
// not recorded either.
struct HeldHotkeys {
    std::mutex mutex;
    std::set<std::string> keys;
};

HeldHotkeys& held_hotkeys() {
    static HeldHotkeys instance;
    return instance;
}

// The hook start_keyboard_listener runs, told of every change of the bindings.
struct RunningHook {
    std::mutex mutex;
    platform::KeyboardHook* hook = nullptr;
};

RunningHook& running_hook() {
    static RunningHook instance;
    return instance;
}

platform::HotkeyKeys hotkey_keys() {
    const Snapshot now = snapshot();
    return {{"record", now.record_key}, {"playback", now.playback_key}, {"mark", now.mark_key}};
}

// Whether the press was one of the hotkeys (which are never recorded).
bool handle_key(const platform::KeyStroke& key) {
    const std::optional<std::string> text = key_text(key);
    if (!text) return false;
    const Snapshot now = snapshot();
    if (*text != now.record_key && *text != now.playback_key && *text != now.mark_key) return false;
    {
        std::lock_guard lock(held_hotkeys().mutex);
        held_hotkeys().keys.insert(key.recorded_key);
    }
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
    } else if (now.recording) {
        console_line(*text + " pressed - marking a colour wait");
        mark_color_wait(key.pointer.x, key.pointer.y);
    }
    return true;
}

}  // namespace

void on_key_press(const platform::KeyStroke& key) {
    try {
        // A playback's own key is never a hotkey: a macro holding the playback key would
        // stop or restart itself.
        if (is_own_key_press(key.recorded_key) || !handle_key(key))
            on_key(key.pointer.x, key.pointer.y, key.recorded_key, true);
    } catch (...) {
        // The hook goes on delivering presses.
    }
}

void on_key_release(const platform::KeyStroke& key) {
    try {
        if (!is_own_key_release(key.recorded_key)) {
            std::lock_guard lock(held_hotkeys().mutex);
            if (held_hotkeys().keys.erase(key.recorded_key) == 1) return;
        }
        on_key(key.pointer.x, key.pointer.y, key.recorded_key, false);
    } catch (...) {
    }
}

void hotkeys_rebound() {
    try {
        const platform::HotkeyKeys keys = hotkey_keys();
        std::lock_guard lock(running_hook().mutex);
        if (running_hook().hook != nullptr) running_hook().hook->grab_hotkeys(keys);
    } catch (...) {
    }
}

void start_keyboard_listener(platform::KeyboardHook& hook) {
    try {
        {
            std::lock_guard lock(running_hook().mutex);
            running_hook().hook = &hook;
        }
        hotkeys_rebound();
        hook.run(platform::KeyboardHookCallbacks{on_key_press, on_key_release});
    } catch (...) {
    }
    std::lock_guard lock(running_hook().mutex);
    if (running_hook().hook == &hook) running_hook().hook = nullptr;
}

}  // namespace kestrova
