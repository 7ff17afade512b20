#include "app_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "screen_mapping.h"

namespace kestrova {
namespace {

double system_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double steady_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<double (*)()> current_clock{system_clock_seconds};
std::atomic<double (*)()> current_recording_clock{steady_clock_seconds};

bool has_type(const Event& event, const char* type) {
    if (!event.is_object()) return false;
    auto it = event.find("type");
    return it != event.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

}  // namespace

std::uint64_t first_events_version() {
    const double microseconds = std::floor(wall_clock_seconds() * 1e6);
    return microseconds > 0 ? static_cast<std::uint64_t>(microseconds) : 0;
}

nlohmann::ordered_json default_keybinds() {
    return {{"record_key", "F2"}, {"playback_key", "F3"}, {"mark_key", "F4"}};
}

AppState& app_state() {
    static AppState state;
    return state;
}

std::shared_ptr<EventList> replace_events(AppState& state, std::shared_ptr<EventList> events) {
    ++state.events_version;
    state.recorded_events.swap(events);
    return events;
}

void append_event(AppState& state, Event event) {
    ++state.events_version;
    state.recorded_events->push_back(std::move(event));
}

void reset_app_state() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    state.recording = false;
    state.playing = false;
    state.stop_playback = false;
    state.loop_enabled = false;
    state.loop_count = 0;
    state.playback_serial = 0;
    state.last_playback_end.clear();
    state.last_playback_serial = 0;
    state.input_backend = "none";
    state.recorded_events = std::make_shared<EventList>();
    // Never back to a value handed out before, even when a test holds the wall clock still.
    state.events_version = std::max(first_events_version(), state.events_version + 1);
    state.start_time.reset();
    state.settings = HumanizationSettings{};
    state.preferences = Preferences{};
    state.recorded_screen.reset();
    state.current_screen.reset();
    state.status_counts = EventCounts{};
    state.schedules.clear();
    state.next_schedule_id = 1;
    state.keybinds = default_keybinds();
    state.waiting = nullptr;
    state.update_available = false;
    state.latest_version = APP_VERSION;
    state.download_url.clear();
}

namespace {

// Brings the counts up to date with the current list: only new events are looked at,
// unless the list was replaced (or shrunk) since the last count.
const EventCounts& current_counts(const AppState& state) {
    EventCounts& counts = state.status_counts;
    const std::shared_ptr<EventList>& list = state.recorded_events;
    const EventList& events = *list;
    const bool same_list = !counts.list.owner_before(list) && !list.owner_before(counts.list);
    if (!same_list || counts.counted > events.size()) counts = EventCounts{list};
    for (; counts.counted < events.size(); ++counts.counted) {
        const Event& event = events[counts.counted];
        if (has_type(event, "click_press") || has_type(event, "click_release"))
            ++counts.click_events;
        if (has_type(event, "move")) ++counts.moves;
        if (has_type(event, "wait_color")) ++counts.color_waits;
    }
    return counts;
}

}  // namespace

nlohmann::ordered_json build_macro_stats(const AppState& state) {
    const EventList& events = *state.recorded_events;
    const EventCounts& counts = current_counts(state);
    nlohmann::ordered_json duration = 0;
    if (!events.empty() && events.back().is_object() && events.back().contains("timestamp"))
        duration = events.back()["timestamp"];

    nlohmann::ordered_json status;
    status["recording"] = state.recording;
    status["playing"] = state.playing;
    status["has_recording"] = !events.empty();
    status["event_count"] = events.size();
    status["clicks"] = counts.click_events / 2;
    status["movements"] = counts.moves;
    status["duration"] = duration;
    status["loop_enabled"] = state.loop_enabled;
    status["loop_count"] = state.loop_count;
    for (const SettingInfo& setting : SETTINGS_TABLE)
        status[setting.name] = state.settings.*setting.member;
    return status;
}

nlohmann::ordered_json build_status(const AppState& state) {
    nlohmann::ordered_json status = build_macro_stats(state);
    status["repeat_times"] = state.preferences.repeat_times;
    status["recorded_screen"] = nullptr;
    if (state.recorded_screen) status["recorded_screen"] = screen_box_json(*state.recorded_screen);
    status["current_screen"] = nullptr;
    if (state.current_screen) status["current_screen"] = screen_box_json(*state.current_screen);
    status["events_version"] = state.events_version;
    status["color_waits"] = current_counts(state).color_waits;
    status["waiting"] = state.playing ? state.waiting : nlohmann::ordered_json(nullptr);
    status["playback_serial"] = state.playback_serial;
    status["last_playback"] = nullptr;
    if (!state.last_playback_end.empty()) status["last_playback"] = state.last_playback_end;
    status["last_playback_serial"] = state.last_playback_serial;
    status["input"] = state.input_backend;
    return status;
}

nlohmann::ordered_json get_status() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return build_status(state);
}

double wall_clock_seconds() {
    return current_clock.load()();
}

void set_wall_clock_for_testing(double (*clock)()) {
    current_clock.store(clock != nullptr ? clock : system_clock_seconds);
}

double recording_clock_seconds() {
    return current_recording_clock.load()();
}

void set_recording_clock_for_testing(double (*clock)()) {
    current_recording_clock.store(clock != nullptr ? clock : steady_clock_seconds);
}

}  // namespace kestrova
