#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "app_state.h"
#include "motion.h"
#include "platform/device_input.h"
#include "platform/pointer_controller.h"
#include "random_source.h"

namespace kestrova {

// The playback worker's body: replays the current macro, once or looping, until it ends
// or is stopped, and returns then. A start while a playback is playing, or with an empty
// macro, returns at once. Never throws, and nothing in it can end the process.
void play_macro();

// Starts a playback on a new background thread (the play request and the playback key):
// `times` runs (1 or more), or with 0 as the loop setting says. The start rule of play_macro
// is applied at once, here: returns the new playback's serial, or 0 when none started.
// Throws std::system_error only when no thread can be created (and then starts none).
std::uint64_t start_playback_thread(std::int64_t times = 0);

// Sets stop_playback and clears playing at once; the worker ends at its next check.
void stop_playback();

struct PlaybackRun;

// One loop iteration over `events` exactly as the playback worker plays it, but on the given
// pointer, waits and random source, and without touching `playing` or `loop_count`; ends
// early when `run` is stopped. Exceptions of the pointer or the wait pass through. The path
// preview runs it on a recording pointer with waits that do not sleep.
void play_iteration(PlaybackRun& run, const EventList& events, platform::PointerController& pointer,
                    const WaitFunction& wait, RandomSource& random);

// Releases every button and key a running playback holds pressed, and keeps it from
// pressing more (used when the program exits). Never throws.
void release_held_buttons();

// Where the worker gets its pointer from; tests install a fake. The default is the
// platform's pointer controller.
using PointerControllerFactory = std::function<std::unique_ptr<platform::PointerController>()>;
void set_pointer_controller_factory(PointerControllerFactory factory);

// Where each playback gets its watch for a person's hand on a pointing device; tests install
// a fake, or an empty function for none. The default is the platform's watch.
using DeviceInputWatchFactory = std::function<std::unique_ptr<platform::DeviceInputWatch>()>;
void set_device_input_watch_factory(DeviceInputWatchFactory factory);

// Replaces the worker's waits (tests, and the benchmark's baseline); an empty function
// restores the default, an absolute timeline with the thread's timer slack lowered.
void set_playback_wait_function(WaitFunction wait);

// Tests: called on a newer playback's worker just before it waits for the older worker to
// end; empty to remove.
void set_predecessor_wait_observer(std::function<void()> observer);

// Blocks until every playback worker started so far has returned; false on time-out.
bool wait_for_playback_workers(std::chrono::milliseconds timeout);

}  // namespace kestrova
