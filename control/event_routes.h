#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "api_routes.h"

// The current macro's events as a whole, for the page's editor.
namespace kestrova {

// GET /api/events: {"success": true, "version": N, "events": [...]}, the events as a saved
// file holds them and the version of the list they are (AppState::events_version).
ApiAnswer events_route(std::string_view method, const nlohmann::ordered_json& body);

// POST /api/events with {"version": N, "events": [...]}: replaces the current macro's events
// once every event passes first_event_fault (400 naming the first fault otherwise), unless a
// recording or a playback runs or the list is no longer the version N that was read (409).
// Without a version it is refused (400). Takes the request's list without copying it.
ApiAnswer replace_events_route(nlohmann::ordered_json&& body);

}  // namespace kestrova
