#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "http_exchange.h"

namespace kestrova {

// POST /api/events takes a whole macro's events (an hour's recording is about 7 MB); every
// other request's body is limited to MAX_REQUEST_BODY_BYTES.
inline constexpr std::size_t MAX_EVENTS_BODY_BYTES = 64 * 1024 * 1024;

// Which answer each request gets: the guards, the page, the static files and the JSON
// routes. Knows nothing of connections; the server decides where each step runs.
class HttpRoutes {
  public:
    HttpRoutes();

    // The refusal a request gets from its head alone (foreign host or origin, unknown path,
    // a method the path does not accept), before its body is read. nullopt: go on.
    std::optional<HttpAnswer> refusal(const HttpRequest& head) const;

    // Whether answering may take long (files, large previews): such requests are answered
    // off the server's event loop.
    bool answers_slowly(const HttpRequest& head) const;

    // The largest body the request's route reads; larger ones are answered 413. No route
    // reads more than MAX_EVENTS_BODY_BYTES.
    std::size_t body_limit(const HttpRequest& head) const;

    // The answer to a request that passed refusal(). Never throws.
    HttpAnswer answer(const HttpRequest& request) const;

  private:
    // The methods each path accepts, as an Allow header lists them.
    std::map<std::string, std::string, std::less<>> allowed_methods_;
};

// The path of a request target: before any query, percent-escapes decoded.
std::string request_path(std::string_view target);

// A failure answer without a body of its own gets a small HTML page naming the status.
void add_error_page(HttpAnswer& answer);

// The reason phrase the status line carries.
const char* reason_phrase(int status);

}  // namespace kestrova
