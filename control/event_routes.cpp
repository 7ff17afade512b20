#include "event_routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/app_state.h"
#include "engine/event_rules.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

ApiAnswer failure(int status, const std::string& error) {
    return {status, {{"success", false}, {"error", error}}};
}

// The list as it stands: shared when nothing appends to it, copied during a recording.
std::shared_ptr<const EventList> current_events() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (state.recording) return std::make_shared<const EventList>(*state.recorded_events);
    return state.recorded_events;
}

// Written event by event rather than copied into one JSON value first: an hour's recording
// is 72,000 events, and the copy would cost more than writing them.
std::string events_answer_text(const EventList& events) {
    std::string text = R"({"success":true,"events":[)";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0) text += ',';
        text += events[i].dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    text += "]}";
    return text;
}

// Why the list may not be replaced now; nullopt when it may.
std::optional<ApiAnswer> busy_refusal(const AppState& state) {
    if (state.recording) return failure(409, "Stop the recording before changing its events");
    if (state.playing) return failure(409, "Stop the playback before changing the events");
    return std::nullopt;
}

}  // namespace

ApiAnswer events_route(std::string_view, const Json&) {
    const std::shared_ptr<const EventList> events = current_events();
    ApiAnswer answer;
    answer.text = events_answer_text(*events);
    return answer;
}

ApiAnswer replace_events_route(Json&& body) {
    const auto given = body.find("events");
    if (given == body.end()) return failure(400, "No \"events\" list provided");
    if (!given->is_array()) return failure(400, "\"events\" must be a list");
    auto events = std::make_shared<EventList>(std::move(given->get_ref<Json::array_t&>()));
    if (std::optional<std::string> fault = first_event_fault(*events)) return failure(400, *fault);
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (auto refusal = busy_refusal(state)) return std::move(*refusal);
        // The replaced list leaves with `events` and is freed after the lock is let go.
        state.recorded_events.swap(events);
    }
    events.reset();
    return {200, {{"success", true}, {"status", get_status()}}};
}

}  // namespace kestrova
