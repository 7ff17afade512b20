#include "event_routes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/app_state.h"
#include "engine/event_rules.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

ApiAnswer failure(int status, const std::string& error) {
    return {status, {{"success", false}, {"error", error}}};
}

struct EventsAsRead {
    std::shared_ptr<const EventList> events;
    std::uint64_t version = 0;
};

// The list as it stands, with its version: shared when nothing appends to it, copied during
// a recording.
EventsAsRead current_events() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (state.recording)
        return {std::make_shared<const EventList>(*state.recorded_events), state.events_version};
    return {state.recorded_events, state.events_version};
}

// Written event by event rather than copied into one JSON value first: an hour's recording
// is 72,000 events, and the copy would cost more than writing them. nlohmann's serializer
// writes into the answer itself, where dump() would make a string of its own per event.
std::string events_answer_text(const EventList& events, std::uint64_t version) {
    constexpr std::size_t TYPICAL_EVENT_BYTES = 64;
    std::string text = R"({"success":true,"version":)" + std::to_string(version) + R"(,"events":[)";
    text.reserve(text.size() + events.size() * TYPICAL_EVENT_BYTES);
    nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(text), ' ',
                                                  Json::error_handler_t::replace);
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0) text += ',';
        serializer.dump(events[i], false, false, 0);
    }
    text += "]}";
    return text;
}

// The version the editor read, as the request gives it; a refusal when it gives none.
std::variant<std::uint64_t, ApiAnswer> version_read(const Json& body) {
    const auto given = body.find("version");
    if (given == body.end())
        return failure(400, "No \"version\" provided: send the one GET /api/events answered");
    if (!given->is_number_unsigned())
        return failure(400, "\"version\" must be the number GET /api/events answered");
    return given->get<std::uint64_t>();
}

// Why the list may not be replaced now; nullopt when it may.
std::optional<ApiAnswer> refusal(const AppState& state, std::uint64_t read_version) {
    if (state.recording) return failure(409, "Stop the recording before changing its events");
    if (state.playing) return failure(409, "Stop the playback before changing the events");
    if (read_version != state.events_version)
        return failure(409, "The macro changed since its events were read: read them again");
    return std::nullopt;
}

}  // namespace

ApiAnswer events_route(std::string_view, const Json&) {
    const EventsAsRead read = current_events();
    ApiAnswer answer;
    answer.text = events_answer_text(*read.events, read.version);
    return answer;
}

ApiAnswer replace_events_route(Json&& body) {
    auto version = version_read(body);
    if (ApiAnswer* refused = std::get_if<ApiAnswer>(&version)) return std::move(*refused);
    const auto given = body.find("events");
    if (given == body.end()) return failure(400, "No \"events\" list provided");
    if (!given->is_array()) return failure(400, "\"events\" must be a list");
    auto events = std::make_shared<EventList>(std::move(given->get_ref<Json::array_t&>()));
    if (std::optional<std::string> fault = first_event_fault(*events)) return failure(400, *fault);
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (auto refused = refusal(state, std::get<std::uint64_t>(version)))
            return std::move(*refused);
        events = replace_events(state, std::move(events));
    }
    // The replaced list leaves with the answer and is freed once that is on its way.
    return {.status = 200,
            .body = {{"success", true}, {"status", get_status()}},
            .free_after_answer = std::move(events)};
}

}  // namespace kestrova
