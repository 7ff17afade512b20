#pragma once

#include <functional>
#include <memory>

#include "platform/pointer_controller.h"

namespace kestrova {

// The playback worker's body: replays the current macro, once or looping, until it ends
// or is stopped. Never throws.
void play_macro();

// Starts play_macro on a new background thread (the play request and the playback key).
void start_playback_thread();

// Sets stop_playback and clears playing at once; the worker ends at its next check.
void stop_playback();

// Releases every button the running playback holds pressed (used when the program exits).
void release_held_buttons();

// Where the worker gets its pointer from; tests install a fake. The default is the
// platform's pointer controller.
using PointerControllerFactory = std::function<std::unique_ptr<platform::PointerController>()>;
void set_pointer_controller_factory(PointerControllerFactory factory);

}  // namespace kestrova
