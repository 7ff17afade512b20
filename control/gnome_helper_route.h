#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "api_routes.h"

namespace kestrova {

// POST /api/gnome-helper {"action": "install"}: installs the GNOME Shell extension for this
// user, as `kestrova gnome-helper install` does, and answers {"success": true, "folder",
// "message"} or {"success": false, "error"}; any other action is refused with 400.
ApiAnswer gnome_helper_route(std::string_view method, const nlohmann::ordered_json& body);

}  // namespace kestrova
