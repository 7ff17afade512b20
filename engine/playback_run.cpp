#include "playback_run.h"

#include <algorithm>

namespace kestrova {
namespace {

// Guarded by the state mutex, like the fields it governs.
struct Registry {
    std::uint64_t last_generation = 0;
    std::shared_ptr<PlaybackRun> newest;   // the last playback started, ended or not
    std::shared_ptr<PlaybackRun> current;  // the playback `playing` belongs to, until it ends
    std::vector<std::shared_ptr<PlaybackRun>> live;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The start step under the state lock; the runs it supersedes go to `superseded`, to be woken
// once the lock is let go.
std::shared_ptr<PlaybackRun> begin_run_locked(
    AppState& state, std::int64_t times, std::vector<std::shared_ptr<PlaybackRun>>& superseded) {
    if (state.recorded_events->empty() || state.playing) return nullptr;
    state.playing = true;
    state.stop_playback = false;
    state.loop_count = 0;
    state.waiting = nullptr;

    Registry& reg = registry();
    auto run = std::make_shared<PlaybackRun>();
    run->generation = ++reg.last_generation;
    run->times = times;
    state.playback_serial = run->generation;
    // A start passes only when `playing` was clear, so every older playback was stopped or
    // has ended: make sure each of them ends, and wait for the last of them.
    for (const auto& older : reg.live) older->stop = true;
    superseded = reg.live;
    if (reg.newest) run->predecessor = reg.newest->finished_signal;
    reg.newest = run;
    reg.current = run;
    reg.live.push_back(run);
    return run;
}

// How the run ended: the reason noted, else stopped when a stop reached it, else finished.
void record_end_locked(AppState& state, PlaybackRun& run, bool current) {
    if (run.end_recorded) return;
    run.end_recorded = true;
    const bool stopped = run.stop || (current && state.stop_playback);
    const PlaybackEnd end =
        run.end.value_or(stopped ? PlaybackEnd::stopped : PlaybackEnd::finished);
    state.last_playback_end = playback_end_name(end);
    state.last_playback_serial = run.generation;
}

}  // namespace

std::shared_ptr<PlaybackRun> begin_run(std::int64_t times) {
    std::vector<std::shared_ptr<PlaybackRun>> superseded;
    std::shared_ptr<PlaybackRun> run;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        run = begin_run_locked(state, times, superseded);
    }
    for (const auto& older : superseded) older->wake.interrupt();
    return run;
}

void end_run(PlaybackRun& run) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    Registry& reg = registry();
    std::erase_if(reg.live, [&](const auto& live) { return live.get() == &run; });
    record_end_locked(state, run, reg.current.get() == &run);
    if (reg.current.get() != &run) return;
    reg.current.reset();
    state.playing = false;
    state.loop_count = 0;
    state.waiting = nullptr;
}

void end_playback_at_wait_timeout(PlaybackRun& run) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!run.end) run.end = PlaybackEnd::wait_timed_out;
    run.stop = true;
}

void note_waiting(PlaybackRun& run, nlohmann::ordered_json waiting) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (registry().current.get() == &run) state.waiting = std::move(waiting);
}

void request_stop() {
    std::shared_ptr<PlaybackRun> stopped;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.stop_playback = true;
        state.playing = false;
        stopped = registry().current;
        if (stopped) stopped->stop = true;
    }
    if (stopped) stopped->wake.interrupt();
}

bool stop_requested(const PlaybackRun& run) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    // `stop_playback` set directly (not through request_stop) also stops the newest run.
    return run.stop || (registry().current.get() == &run && state.stop_playback);
}

std::optional<Iteration> begin_iteration(PlaybackRun& run) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    const bool current = registry().current.get() == &run;
    if (run.stop || !current || state.stop_playback) return std::nullopt;
    run.event_index = 0;
    run.event_count = state.recorded_events->size();
    return Iteration{state.recorded_events, ++state.loop_count};
}

std::optional<Event> next_event(PlaybackRun& run, const EventList& events, std::size_t index) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    run.event_count = events.size();
    if (index >= events.size()) return std::nullopt;
    run.event_index = index + 1;
    return events[index];
}

PlaybackProgress playback_progress() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    const std::shared_ptr<PlaybackRun>& current = registry().current;
    if (!state.playing || !current) return {};
    return {true, current->event_index, current->event_count, state.loop_count};
}

std::vector<std::shared_ptr<PlaybackRun>> live_runs() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return registry().live;
}

}  // namespace kestrova
