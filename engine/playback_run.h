#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_state.h"
#include "platform/input_types.h"
#include "platform/thread_timing.h"
#include "playback_end.h"

// The life of one playback, as the playback engine keeps it. Every playback has its own
// stop signal and generation; `playing` and `loop_count` belong to the newest one only, so
// an older worker that is still finishing can never clear them for a newer playback.
namespace kestrova {

struct PlaybackRun {
    std::uint64_t generation = 0;
    // Set when this playback was stopped or superseded; guarded by the state mutex.
    bool stop = false;
    // Interrupted right after `stop` is set, so the worker's waits end at once.
    platform::SleepInterrupt wake;
    // The previous playback's worker; this one drives the pointer only after it has ended.
    std::shared_future<void> predecessor;
    std::promise<void> finished;
    std::shared_future<void> finished_signal = finished.get_future().share();

    // Buttons and keys this playback pressed and has not released. The worker presses under this
    // mutex, so a release from another thread (the program's exit) never misses a press.
    std::mutex buttons_mutex;
    std::set<platform::MouseButton> held_buttons;
    std::set<std::string> held_keys;
    bool presses_forbidden = false;

    // Where the walk is: the position (from 1) of the event it plays in this iteration's
    // list and the list's length when that event was read. Guarded by the state mutex.
    std::size_t event_index = 0;
    std::size_t event_count = 0;

    // Runs this playback makes (1 or more), or 0 to follow the loop setting; set before start.
    std::int64_t times = 0;
    // Why it is ending, once known (note_playback_end); guarded by the state mutex.
    std::optional<PlaybackEnd> end;
    bool end_recorded = false;
};

// The start step, as one step under the state lock: refused (nullptr) when the macro is
// empty or a playback is playing; otherwise sets `playing`, clears `stop_playback`, sets
// `loop_count` to 0 and supersedes every older playback.
// `times` as in PlaybackRun. The run's generation is its serial in the status record.
std::shared_ptr<PlaybackRun> begin_run(std::int64_t times = 0);

// The end step: forgets the run, records how it ended as the last playback's end (once), and
// clears `playing` and `loop_count` only when it is still the newest playback.
void end_run(PlaybackRun& run);

// A stop request: sets `stop_playback`, clears `playing` and stops the newest playback.
void request_stop();

// A colour wait that timed out with "stop" ends the playback: it stops at its next check and
// lets go of what it holds, as after a stop request.
void end_playback_at_wait_timeout(PlaybackRun& run);

// Shows the colour wait `run` is in (waiting_record in color_wait.h) in the status record, or
// that it is in none (null); only the playback that `playing` belongs to is shown.
void note_waiting(PlaybackRun& run, nlohmann::ordered_json waiting);

// Whether this playback must end at its next check.
bool stop_requested(const PlaybackRun& run);

struct Iteration {
    std::shared_ptr<EventList> events;
    int number = 0;
};
// Starts the next loop iteration (counts `loop_count` up) unless the run was stopped.
std::optional<Iteration> begin_iteration(PlaybackRun& run);

// The event at `index` of an iteration's list (none past its end), noting the position in
// `run`; one step under the state lock, as the walk reads every event.
std::optional<Event> next_event(PlaybackRun& run, const EventList& events, std::size_t index);

// Where the playback that `playing` belongs to stands, for the page's progress bar.
struct PlaybackProgress {
    bool playing = false;
    std::size_t event_index = 0;
    std::size_t event_count = 0;
    int loop_count = 0;
};
PlaybackProgress playback_progress();

// Every playback whose worker has not ended yet.
std::vector<std::shared_ptr<PlaybackRun>> live_runs();

}  // namespace kestrova
