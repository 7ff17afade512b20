#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrova {

struct ApiAnswer {
    int status = 200;
    nlohmann::ordered_json body;
};

// A JSON route's handler: gets the request body (an object, {} when none was sent).
// Unexpected failures are thrown and become the server's generic 500 answer.
using ApiHandler = ApiAnswer (*)(std::string_view method, const nlohmann::ordered_json& body);

struct ApiRoute {
    const char* method;  // "GET" or "POST"
    const char* path;
    ApiHandler handler;
};

// Every JSON route the page uses.
std::span<const ApiRoute> api_routes();

}  // namespace kestrova
