#include "recorder.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "color_wait.h"
#include "console.h"
#include "pixel_source.h"
#include "platform/screen.h"

namespace kestrova {
namespace {

constexpr double MOVE_SAMPLE_INTERVAL_S = 0.05;

// Hooks that report whole pixels give integer coordinates, as they are written to files.
nlohmann::ordered_json coordinate(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return static_cast<long long>(value);
    return value;
}

std::string record_key_of(const AppState& state) {
    auto it = state.keybinds.find("record_key");
    if (it != state.keybinds.end() && it->is_string()) return it->get<std::string>();
    return "F2";
}

// A key or a button the running recording saw go down and not yet up.
struct HeldDown {
    const char* release_type;  // "key_release" or "click_release"
    const char* field;         // "key" or "button"
    std::string name;
};

// What the running recording holds and where and when it last saw input; guarded by the
// state mutex.
struct RecordingSession {
    std::vector<HeldDown> held;  // in the order they went down
    double last_x = 0;
    double last_y = 0;
    double last_timestamp_s = 0;
};

RecordingSession& session() {
    static RecordingSession instance;
    return instance;
}

// False when it is held already (the system's auto-repeat).
bool hold(const char* release_type, const char* field, const std::string& name) {
    std::vector<HeldDown>& held = session().held;
    for (const HeldDown& down : held)
        if (std::string_view(down.release_type) == release_type && down.name == name) return false;
    held.push_back({release_type, field, name});
    return true;
}

// False when this recording never saw it go down.
bool let_go(const char* release_type, const std::string& name) {
    std::vector<HeldDown>& held = session().held;
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (std::string_view(it->release_type) == release_type && it->name == name) {
            held.erase(it);
            return true;
        }
    }
    return false;
}

const char* button_text(platform::MouseButton button) {
    switch (button) {
        case platform::MouseButton::left:
            return "Button.left";
        case platform::MouseButton::middle:
            return "Button.middle";
        default:
            return "Button.right";
    }
}

// Seconds since the recording started, never before the last event's: the mouse and the
// keyboard hooks read the clock on their own threads before they take the lock, so the later
// reading may be the first to arrive.
double elapsed_s(const AppState& state, double now) {
    RecordingSession& recording = session();
    recording.last_timestamp_s =
        std::max(recording.last_timestamp_s, now - state.start_time.value_or(now));
    return recording.last_timestamp_s;
}

void saw_pointer_at(double x, double y) {
    session().last_x = x;
    session().last_y = y;
}

// A release at the stop's time for each key and button the recording holds, the last to go
// down first, so that no replay is left with one held.
void release_everything_held(AppState& state, double now) {
    RecordingSession& recording = session();
    const double timestamp_s = elapsed_s(state, now);
    for (auto it = recording.held.rbegin(); it != recording.held.rend(); ++it) {
        nlohmann::ordered_json event;
        event["type"] = it->release_type;
        event["x"] = coordinate(recording.last_x);
        event["y"] = coordinate(recording.last_y);
        event[it->field] = it->name;
        event["timestamp"] = timestamp_s;
        append_event(state, std::move(event));
    }
    recording.held.clear();
}

bool is_recording() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return state.recording;
}

}  // namespace

void start_recording() {
    // Measured before the lock: it asks the display.
    const std::optional<platform::ScreenBox> screen = platform::screen_box();
    std::string record_key;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (state.recording) return;
        state.recording = true;
        replace_events(state, std::make_shared<EventList>());
        session() = RecordingSession{};
        state.start_time = recording_clock_seconds();
        state.recorded_screen = screen;
        state.current_screen = screen;
        record_key = record_key_of(state);
    }
    console_line("Recording started... (press " + record_key + " or Stop on the page to stop)");
}

void stop_recording() {
    const double now = recording_clock_seconds();
    std::size_t count = 0;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (!state.recording) return;
        release_everything_held(state, now);
        state.recording = false;
        count = state.recorded_events->size();
    }
    console_line("Recording stopped. Captured " + std::to_string(count) + " events.");
}

void toggle_recording() {
    bool recording = false;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        recording = state.recording;
    }
    // Another thread may toggle in between; each call still does one whole start or stop.
    if (recording)
        stop_recording();
    else
        start_recording();
}

void on_click(double x, double y, platform::MouseButton button, bool pressed) {
    if (button == platform::MouseButton::other) return;
    const double now = recording_clock_seconds();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.recording) return;
    saw_pointer_at(x, y);
    if (button == platform::MouseButton::middle && !state.preferences.record_middle_button) return;
    const std::string name = button_text(button);
    if (pressed ? !hold("click_release", "button", name) : !let_go("click_release", name))
        return;  // a second press without a release between, or a press before the start
    nlohmann::ordered_json event;
    event["type"] = pressed ? "click_press" : "click_release";
    event["x"] = coordinate(x);
    event["y"] = coordinate(y);
    event["button"] = name;
    event["timestamp"] = elapsed_s(state, now);
    append_event(state, std::move(event));
}

void on_scroll(double x, double y, int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    const double now = recording_clock_seconds();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.recording) return;
    saw_pointer_at(x, y);
    if (!state.preferences.record_wheel) return;
    nlohmann::ordered_json event;
    event["type"] = "scroll";
    event["x"] = coordinate(x);
    event["y"] = coordinate(y);
    event["dx"] = dx;
    event["dy"] = dy;
    event["timestamp"] = elapsed_s(state, now);
    append_event(state, std::move(event));
}

void on_key(double x, double y, const std::string& key, bool pressed) {
    if (key.empty()) return;
    const double now = recording_clock_seconds();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.recording) return;
    saw_pointer_at(x, y);
    if (!state.preferences.record_keys) return;
    if (pressed ? !hold("key_release", "key", key) : !let_go("key_release", key))
        return;  // the system's auto-repeat, or a key that went down before the start
    nlohmann::ordered_json event;
    event["type"] = pressed ? "key_press" : "key_release";
    event["x"] = coordinate(x);
    event["y"] = coordinate(y);
    event["key"] = key;
    event["timestamp"] = elapsed_s(state, now);
    append_event(state, std::move(event));
}

void on_move(double x, double y) {
    const double now = recording_clock_seconds();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.recording) return;
    saw_pointer_at(x, y);
    const EventList& events = *state.recorded_events;
    bool keep = events.empty();
    if (!keep) {
        const Event& last = events.back();
        const bool last_is_move =
            last.is_object() && last.contains("type") && last["type"] == "move";
        const auto stamp = last.is_object() ? last.find("timestamp") : last.end();
        keep = !last_is_move || stamp == last.end() || !stamp->is_number() ||
               now - state.start_time.value_or(now) - stamp->get<double>() > MOVE_SAMPLE_INTERVAL_S;
    }
    if (!keep) return;
    nlohmann::ordered_json event;
    event["type"] = "move";
    event["x"] = coordinate(x);
    event["y"] = coordinate(y);
    event["timestamp"] = elapsed_s(state, now);
    append_event(state, std::move(event));
}

bool mark_color_wait(double x, double y) {
    if (!is_recording()) return false;
    const double now = recording_clock_seconds();
    const PixelPoint pixel = pixel_of({x, y});
    std::optional<platform::Rgb> color;
    try {
        // Read before the lock: it asks the display.
        color = open_pixel_reader()->read(pixel.x, pixel.y);
    } catch (const std::exception& failure) {
        console_line(std::string("Colour wait not marked: ") + failure.what());
        return false;
    }
    if (!color) return false;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (!state.recording) return false;
        state.recorded_events->push_back(
            marked_color_wait(coordinate(x), coordinate(y), *color, elapsed_s(state, now)));
    }
    console_line("Colour wait marked: " + color_text(*color) + " at (" + std::to_string(pixel.x) +
                 ", " + std::to_string(pixel.y) + ")");
    return true;
}

void start_mouse_listener(platform::MouseHook& hook) {
    try {
        hook.run({on_move, on_click, on_scroll});
    } catch (const std::exception& failure) {
        error_line(std::string("Mouse listener stopped: ") + failure.what());
    } catch (...) {
        error_line("Mouse listener stopped: unknown failure");
    }
}

}  // namespace kestrova
