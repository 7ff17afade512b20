#include "api_routes.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "control/event_routes.h"
#include "control/keybinds.h"
#include "engine/app_state.h"
#include "engine/console.h"
#include "engine/playback.h"
#include "engine/recorder.h"
#include "gnome_helper_route.h"
#include "library/local_time.h"
#include "library/macro_files.h"
#include "library/macro_names.h"
#include "library/whole_number.h"
#include "page_routes.h"
#include "pixel_route.h"
#include "preferences_route.h"
#include "request_guards.h"
#include "schedules_route.h"
#include "settings_request.h"

namespace kestrova {
namespace api {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t MAX_PLAY_TIMES = 1000000;

ApiAnswer failure(int status, const char* error) {
    return {status, {{"success", false}, {"error", error}}};
}

ApiAnswer name_is_not_text() {
    return failure(400, "Macro name must be text");
}

// The request's member under `key`, or nullptr when the key is absent.
const Json* member(const Json& body, const char* key) {
    auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

// The member's text; `fallback` when it is absent or not text.
std::string text_or(const Json& body, const char* key, const char* fallback) {
    const Json* value = member(body, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : fallback;
}

ApiAnswer status(std::string_view, const Json&) {
    return {200, get_status()};
}

ApiAnswer record(std::string_view, const Json& body) {
    const std::string action = text_or(body, "action", "");
    if (action == "start")
        start_recording();
    else if (action == "stop")
        stop_recording();
    else if (action == "toggle")
        toggle_recording();
    return {200, get_status()};
}

// Without "times" the loop setting decides how many runs a playback makes.
ApiAnswer play(std::string_view, const Json& body) {
    std::int64_t times = 0;
    if (const Json* given = member(body, "times")) {
        const std::optional<std::int64_t> runs = whole_number_in(*given, 1, MAX_PLAY_TIMES);
        if (!runs) return failure(400, "'times' must be a whole number from 1 to 1000000");
        times = *runs;
    }
    bool playing = false;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        playing = state.playing;
    }
    // The start applies the start rule itself (empty macro, playback already running).
    const std::uint64_t serial = playing ? 0 : start_playback_thread(times);
    Json answer = get_status();
    answer["started"] = serial != 0;
    if (serial != 0) {
        answer["playback_serial"] = serial;
    } else {
        answer["error"] = answer["playing"].get<bool>() ? "A playback is already running"
                                                        : "There is nothing to play";
    }
    return {200, std::move(answer)};
}

ApiAnswer stop(std::string_view, const Json&) {
    stop_playback();
    return {200, get_status()};
}

ApiAnswer clear(std::string_view, const Json&) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.recording && !state.playing) {
        replace_events(state, std::make_shared<EventList>());
        state.recorded_screen.reset();
    }
    return {200, build_status(state)};
}

ApiAnswer save(std::string_view, const Json& body) {
    const Json* given = member(body, "name");
    if (given != nullptr && !given->is_string()) return name_is_not_text();
    const std::string name =
        given != nullptr ? given->get<std::string>() : default_macro_name(wall_clock_seconds());
    if (const auto refusal = macro_name_refusal(name, current_macro_name_rules()))
        return {200, {{"success", false}, {"name", name}, {"error", *refusal}}};
    const bool saved = save_macro(name);
    return {200, {{"success", saved}, {"name", name}}};
}

ApiAnswer load(std::string_view, const Json& body) {
    try {
        const Json* given = member(body, "name");
        if (given != nullptr && !given->is_string()) return name_is_not_text();
        if (given == nullptr || given->get_ref<const std::string&>().empty())
            return failure(400, "No macro name provided");
        if (!load_macro(given->get<std::string>()))
            return failure(404, "Failed to load macro file");
        return {200, {{"success", true}, {"status", get_status()}}};
    } catch (const std::exception& error) {
        console_line(std::string("Error in load route: ") + error.what());
        error_line(std::string("Traceback: load route: ") + error.what());
        return {500, {{"success", false}, {"error", error.what()}}};
    }
}

ApiAnswer macros(std::string_view, const Json&) {
    return {200, list_macros()};
}

ApiAnswer toggle_loop(std::string_view, const Json& body) {
    const Json* given = member(body, "action");
    const std::string action = given == nullptr     ? "toggle"
                               : given->is_string() ? given->get<std::string>()
                                                    : "";
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (action == "toggle")
        state.loop_enabled = !state.loop_enabled;
    else if (action == "enable")
        state.loop_enabled = true;
    else if (action == "disable")
        state.loop_enabled = false;
    return {200, {{"loop_enabled", state.loop_enabled}, {"status", build_status(state)}}};
}

ApiAnswer delete_request(std::string_view, const Json& body) {
    const Json* given = member(body, "name");
    if (given != nullptr && !given->is_string()) return name_is_not_text();
    const bool removed = given != nullptr && delete_macro(given->get<std::string>());
    return {200, {{"success", removed}}};
}

ApiAnswer update_settings(std::string_view, const Json& body) {
    apply_settings_request(body);
    return {200, {{"success", true}, {"status", get_status()}}};
}

ApiAnswer set_offset(std::string_view method, const Json& body) {
    return update_settings(method, body);
}

ApiAnswer handle_keybind(std::string_view method, const Json& body) {
    if (method == "GET") {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        return {200, state.keybinds};
    }
    const Json* key = member(body, "key");
    if (key != nullptr && !key->is_string()) return failure(400, "Key must be text");
    const auto keybinds =
        change_binding(text_or(body, "type", ""), key != nullptr ? key->get<std::string>() : "");
    if (!keybinds) return failure(200, "Invalid type");
    return {200, {{"success", true}, {"keybinds", *keybinds}}};
}

constexpr ApiRoute ROUTES[] = {
    {"GET", "/api/status", status},
    {"POST", "/api/record", record},
    {"POST", "/api/play", play},
    {"POST", "/api/stop", stop},
    {"POST", "/api/clear", clear},
    {"POST", "/api/save", save},
    {"POST", "/api/load", load},
    {"GET", "/api/macros", macros},
    {"POST", "/api/loop", toggle_loop},
    {"POST", "/api/delete", delete_request},
    {"POST", "/api/settings", update_settings},
    {"POST", "/api/offset", set_offset},
    {"GET", "/api/keybind", handle_keybind},
    {"POST", "/api/keybind", handle_keybind},
    {"GET", "/api/progress", playback_progress_route},
    {"GET", "/api/preview", playback_preview_route},
    {"GET", "/api/keytexts", key_texts_route},
    {"GET", "/api/events", events_route},
    {"POST", "/api/events", nullptr, replace_events_route},
    {"GET", "/api/preferences", preferences_route},
    {"POST", "/api/preferences", preferences_route},
    {"GET", "/api/pixel", nullptr, nullptr, pixel_route},
    {"GET", "/api/schedules", schedules_route},
    {"POST", "/api/schedules", schedules_route},
    {"POST", "/api/gnome-helper", gnome_helper_route},
};

}  // namespace
}  // namespace api

std::span<const ApiRoute> api_routes() {
    return api::ROUTES;
}

ApiAnswer answer_api_request(const ApiRoute& route, std::string_view method, std::string_view body,
                             std::string_view query) {
    if (route.query_handler != nullptr) return route.query_handler(query);
    std::optional<nlohmann::ordered_json> parsed = std::string_view(route.method) == "GET"
                                                       ? nlohmann::ordered_json::object()
                                                       : parse_request_body(body);
    if (!parsed) return api::failure(400, "The request body must be a JSON object");
    if (route.body_taker != nullptr) return route.body_taker(std::move(*parsed));
    return route.handler(method, *parsed);
}

std::string api_answer_text(const ApiAnswer& answer) {
    if (!answer.text.empty()) return answer.text;
    return answer.body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kestrova
