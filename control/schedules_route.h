#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "api_routes.h"

namespace kestrova {

// GET /api/schedules: {"schedules": [...]}, each with its next start.
// POST /api/schedules: {"action": "add", "schedule": {...}}, {"action": "update", "id": ID,
// "schedule": {...}} or {"action": "remove", "id": ID}; answered as GET. Anything at fault is
// refused whole with 400 and an error naming the field; nothing changes then.
ApiAnswer schedules_route(std::string_view method, const nlohmann::ordered_json& body);

}  // namespace kestrova
