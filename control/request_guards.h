#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrova {

// The server answers only to its own names, so a web site whose name was made to point
// at this machine (DNS rebinding) cannot reach it: the Host header must be localhost,
// 127.0.0.1 or [::1] with the port the server listens on.
bool is_own_host(std::string_view host_header, int port);

// "http://" followed by one of those names and the port: the page this server served.
bool is_own_origin(std::string_view origin, int port);

// Requests that may change something; a browser sends Origin with these.
bool changes_state(std::string_view method);

// A request body as the API reads it: an absent or empty body is an empty object; any
// other body must be a JSON object, nested no deeper than MAX_JSON_DEPTH (nullopt otherwise).
std::optional<nlohmann::ordered_json> parse_request_body(std::string_view body);

}  // namespace kestrova
