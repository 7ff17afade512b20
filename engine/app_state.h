#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/screen.h"
#include "preferences.h"
#include "schedule.h"
#include "settings.h"

namespace kestrova {

inline constexpr const char* APP_VERSION = "1.1.1";

// Events are kept as the JSON objects they were recorded or loaded as; only playback
// interprets them.
using Event = nlohmann::ordered_json;
using EventList = std::vector<Event>;

// The type counts of one event list as far as a status record last read it. Lists only ever
// grow in place or are replaced whole, so a poll counts just the events appended since the
// last one rather than walking a long recording under the lock every time.
struct EventCounts {
    std::weak_ptr<const EventList> list;  // keeps a replaced list's address from being reused
    std::size_t counted = 0;
    std::size_t click_events = 0;
    std::size_t moves = 0;
    std::size_t color_waits = 0;
};

// Where a process's events versions begin: the wall clock in microseconds, so that a version
// a page read from an earlier run of the program is never current again.
std::uint64_t first_events_version();
// The hotkey bindings a fresh start has: record F2, playback F3, mark a colour wait F4.
nlohmann::ordered_json default_keybinds();

// The one process-wide state. Every field is read and written under `mutex`, held only
// for single reads and updates: never across a sleep, pointer movement or any I/O.
struct AppState {
    std::mutex mutex;

    bool recording = false;
    bool playing = false;
    bool stop_playback = false;
    bool loop_enabled = false;
    int loop_count = 0;
    // The serial of the newest playback started (0 before the first), and how the last one
    // that ended ended ("finished", "stopped", ...; empty before the first) with its serial.
    std::uint64_t playback_serial = 0;
    std::string last_playback_end;
    std::uint64_t last_playback_serial = 0;
    // What carries input in this session, as platform::input_backend_name names it; "none"
    // until start-up has picked the backend.
    std::string input_backend = "none";
    // Replaced, never cleared in place, so a running playback iteration keeps walking the
    // list it started with; appends while recording go to the current list. Changed only
    // through replace_events and append_event, which keep `events_version` with it.
    std::shared_ptr<EventList> recorded_events = std::make_shared<EventList>();
    // Differs after every change of the current macro's list, so that an editor can tell
    // whether the list it read is still the current one.
    std::uint64_t events_version = first_events_version();
    std::optional<double> start_time;  // recording_clock_seconds() at the recording's start
    HumanizationSettings settings;
    Preferences preferences;
    // The screen the current macro was recorded on, when known (set when a recording starts
    // and by a loaded file), and the screen as last measured (then, and by each playback).
    std::optional<platform::ScreenBox> recorded_screen;
    std::optional<platform::ScreenBox> current_screen;
    // The colour wait the playback that `playing` belongs to is in (waiting_record in
    // color_wait.h); null when it is in none.
    nlohmann::ordered_json waiting = nullptr;
    // Kept by build_status, under `mutex` like every field.
    mutable EventCounts status_counts;

    // The schedules, in the order they were added, and the id the next one gets.
    std::vector<Schedule> schedules;
    std::int64_t next_schedule_id = 1;

    // The hotkey bindings map ("record_key", "playback_key", "mark_key").
    nlohmann::ordered_json keybinds = default_keybinds();

    // Version and update values, written by the update check.
    bool update_available = false;
    std::string latest_version = APP_VERSION;
    std::string download_url;
};

AppState& app_state();

// The only changes of the current macro's list; the caller holds `state.mutex`. The replaced
// list is handed back (to be freed outside the lock when it is long).
std::shared_ptr<EventList> replace_events(AppState& state, std::shared_ptr<EventList> events);
void append_event(AppState& state, Event event);

// Puts every field back to its initial value (start-up and tests).
void reset_app_state();

// The status record; takes the lock itself.
nlohmann::ordered_json get_status();
// The status record of a state whose lock the caller holds.
nlohmann::ordered_json build_status(const AppState& state);
// Its leading part, the macro's figures and settings, as a saved macro keeps them.
nlohmann::ordered_json build_macro_stats(const AppState& state);

// Wall-clock seconds since the epoch. Tests may replace the clock before any thread
// that reads it starts.
double wall_clock_seconds();
void set_wall_clock_for_testing(double (*clock)());

// Seconds on the steady clock (from an arbitrary origin): what recordings are timed with, so
// a step of the wall clock (NTP, a manual change) during a recording never shows up as a
// gap. Tests may replace the clock as above; null restores the steady clock.
double recording_clock_seconds();
void set_recording_clock_for_testing(double (*clock)());

}  // namespace kestrova
