#pragma once

#include <cstdint>

namespace kestrova {

// The user's preferences: kept apart from the humanization settings (which travel inside
// macros) and from the hotkey bindings. Stored in "preferences.json" in the data folder.
struct Preferences {
    // What a recording keeps besides moves and left and right clicks; each is opt-in.
    bool record_keys = false;
    bool record_wheel = false;
    bool record_middle_button = false;
    // A playback stops when someone else moves the pointer.
    bool give_way = true;
    // Runs of a looping playback; 0 loops until stopped.
    std::int64_t repeat_times = 0;
    // Macros recorded on a screen of another size are mapped onto the current one.
    bool scale_to_screen = false;
    // What the user asked for; whether the system will start the program is asked of the
    // system itself.
    bool start_at_login = false;
};

inline constexpr std::int64_t MAX_REPEAT_TIMES = 1'000'000;

}  // namespace kestrova
