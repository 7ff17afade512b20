#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "app_state.h"
#include "platform/input_types.h"

// The life of one playback, as the playback engine keeps it. Every playback has its own
// stop signal and generation; `playing` and `loop_count` belong to the newest one only, so
// an older worker that is still finishing can never clear them for a newer playback.
namespace kestrova {

struct PlaybackRun {
    std::uint64_t generation = 0;
    // Set when this playback was stopped or superseded; guarded by the state mutex.
    bool stop = false;
    // The previous playback's worker; this one drives the pointer only after it has ended.
    std::shared_future<void> predecessor;
    std::promise<void> finished;
    std::shared_future<void> finished_signal = finished.get_future().share();

    // Buttons this playback pressed and has not released. The worker presses under this
    // mutex, so a release from another thread (the program's exit) never misses a press.
    std::mutex buttons_mutex;
    std::set<platform::MouseButton> held_buttons;
    bool presses_forbidden = false;
};

// The start step, as one step under the state lock: refused (nullptr) when the macro is
// empty or a playback is playing; otherwise sets `playing`, clears `stop_playback`, sets
// `loop_count` to 0 and supersedes every older playback.
std::shared_ptr<PlaybackRun> begin_run();

// The end step: forgets the run; clears `playing` and `loop_count` only when it is still
// the newest playback.
void end_run(PlaybackRun& run);

// A stop request: sets `stop_playback`, clears `playing` and stops the newest playback.
void request_stop();

// Whether this playback must end at its next check.
bool stop_requested(const PlaybackRun& run);

struct Iteration {
    std::shared_ptr<EventList> events;
    int number = 0;
};
// Starts the next loop iteration (counts `loop_count` up) unless the run was stopped.
std::optional<Iteration> begin_iteration(const PlaybackRun& run);

// Every playback whose worker has not ended yet.
std::vector<std::shared_ptr<PlaybackRun>> live_runs();

}  // namespace kestrova
