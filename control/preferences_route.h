#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "api_routes.h"

namespace kestrova {

// GET /api/preferences: every preference, start_at_login as the system reports it now.
// POST /api/preferences: a change of any subset, refused whole (400, naming the key) when a
// key is unknown or a value not of its kind; otherwise stored, written to the file, and
// answered as GET. Starting at login is changed on the system first; when the system refuses,
// the answer is 500 with the reason, nothing else changes, and the preference stays as the
// system has it.
ApiAnswer preferences_route(std::string_view method, const nlohmann::ordered_json& body);

}  // namespace kestrova
