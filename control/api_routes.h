#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrova {

struct ApiAnswer {
    int status = 200;
    nlohmann::ordered_json body;
    // The body already written as JSON text, sent instead of `body` when not empty (long
    // answers that are cheaper to write piece by piece).
    std::string text{};
    // What the route let go of and is to be freed only once the answer is on its way: a
    // replaced one-hour macro takes about as long to free as to check.
    std::shared_ptr<const void> free_after_answer{};
};

// A JSON route's handler: gets the request body (an object, {} when none was sent).
// Unexpected failures are thrown and become the server's generic 500 answer.
using ApiHandler = ApiAnswer (*)(std::string_view method, const nlohmann::ordered_json& body);
// A POST route's handler that takes the request body over (to keep parts of a large body
// without copying them).
using ApiBodyTaker = ApiAnswer (*)(nlohmann::ordered_json&& body);
// A GET route's handler that reads the request's query (after the "?", as sent).
using ApiQueryHandler = ApiAnswer (*)(std::string_view query);

struct ApiRoute {
    const char* method;  // "GET" or "POST"
    const char* path;
    ApiHandler handler;
    ApiBodyTaker body_taker = nullptr;        // used instead of `handler` when set
    ApiQueryHandler query_handler = nullptr;  // likewise
};

// Every JSON route the page uses.
std::span<const ApiRoute> api_routes();

// One request on `route` with its raw body (and the target's query), as the server answers
// it: a POST body that is not a JSON object gets 400 and reaches no handler; a GET route
// ignores the body. Unexpected failures of the handler are thrown (the server's generic 500
// answer).
ApiAnswer answer_api_request(const ApiRoute& route, std::string_view method, std::string_view body,
                             std::string_view query = {});

// An answer's body as sent: compact JSON, with bytes that are not UTF-8 replaced.
std::string api_answer_text(const ApiAnswer& answer);

}  // namespace kestrova
