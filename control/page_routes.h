#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "api_routes.h"

// Read-only routes the page uses beyond the control API: where a running playback stands,
// the path preview and the key table for capturing hotkeys.
namespace kestrova {

// GET /api/progress: {playing, event_index, event_count, loop_count}; all zero and false
// when nothing plays.
ApiAnswer playback_progress_route(std::string_view method, const nlohmann::ordered_json& body);

// GET /api/preview: the recorded path and three previewed iterations of the current macro
// with the current settings, with the screen's size for scaling.
ApiAnswer playback_preview_route(std::string_view method, const nlohmann::ordered_json& body);

// GET /api/keytexts: the key table the keyboard hook names keys by.
ApiAnswer key_texts_route(std::string_view method, const nlohmann::ordered_json& body);

}  // namespace kestrova
