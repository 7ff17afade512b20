#include "recorder.h"

#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <string>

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

// Keys the current recording saw go down and not yet up; guarded by the state mutex.
std::set<std::string>& held_keys() {
    static std::set<std::string> keys;
    return keys;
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

double elapsed_s(const AppState& state, double now) {
    return now - state.start_time.value_or(now);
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
        state.recorded_events = std::make_shared<EventList>();
        held_keys().clear();
        state.start_time = recording_clock_seconds();
        state.recorded_screen = screen;
        state.current_screen = screen;
        record_key = record_key_of(state);
    }
    console_line("Recording started... (press " + record_key + " or Stop on the page to stop)");
}

void stop_recording() {
    std::size_t count = 0;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (!state.recording) return;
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
    if (button == platform::MouseButton::middle && !state.preferences.record_middle_button) return;
    nlohmann::ordered_json event;
    event["type"] = pressed ? "click_press" : "click_release";
    event["x"] = coordinate(x);
    event["y"] = coordinate(y);
    event["button"] = button_text(button);
    event["timestamp"] = elapsed_s(state, now);
    state.recorded_events->push_back(std::move(event));
}

void on_scroll(double x, double y, int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    const double now = recording_clock_seconds();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.recording || !state.preferences.record_wheel) return;
    nlohmann::ordered_json event;
    event["type"] = "scroll";
    event["x"] = coordinate(x);
    event["y"] = coordinate(y);
    event["dx"] = dx;
    event["dy"] = dy;
    event["timestamp"] = elapsed_s(state, now);
    state.recorded_events->push_back(std::move(event));
}

void on_key(double x, double y, const std::string& key, bool pressed) {
    if (key.empty()) return;
    const double now = recording_clock_seconds();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.recording || !state.preferences.record_keys) return;
    if (pressed) {
        if (!held_keys().insert(key).second) return;  // the system's auto-repeat
    } else if (held_keys().erase(key) == 0) {
        return;  // went down before this recording started
    }
    nlohmann::ordered_json event;
    event["type"] = pressed ? "key_press" : "key_release";
    event["x"] = coordinate(x);
    event["y"] = coordinate(y);
    event["key"] = key;
    event["timestamp"] = elapsed_s(state, now);
    state.recorded_events->push_back(std::move(event));
}

void on_move(double x, double y) {
    const double now = recording_clock_seconds();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.recording) return;
    const double elapsed = now - state.start_time.value_or(now);
    EventList& events = *state.recorded_events;
    bool keep = events.empty();
    if (!keep) {
        const Event& last = events.back();
        const bool last_is_move =
            last.is_object() && last.contains("type") && last["type"] == "move";
        const auto stamp = last.is_object() ? last.find("timestamp") : last.end();
        keep = !last_is_move || stamp == last.end() || !stamp->is_number() ||
               elapsed - stamp->get<double>() > MOVE_SAMPLE_INTERVAL_S;
    }
    if (!keep) return;
    nlohmann::ordered_json event;
    event["type"] = "move";
    event["x"] = coordinate(x);
    event["y"] = coordinate(y);
    event["timestamp"] = elapsed;
    events.push_back(std::move(event));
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
