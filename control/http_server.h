#pragma once

#include <httplib.h>

#include <cstddef>
#include <memory>
#include <string>

namespace kestrova {

// Loopback only: the API moves the pointer and deletes files, so it is never offered to
// the network.
inline constexpr const char* HTTP_HOST = "127.0.0.1";

// Largest request body read; larger ones are answered 413.
inline constexpr std::size_t MAX_REQUEST_BODY_BYTES = 1024 * 1024;

struct HttpServerOptions {
    bool log_requests = true;  // one console line per request
};

// The library's server, bound with a listen queue of the system's size: the library
// itself listens with a queue of 5, so a burst of connections (a page load, several tabs)
// has connection attempts dropped and retried only a second or more later.
class HttpServer final : public httplib::Server {
  public:
    // Binds host:port, or any free port when `port` is 0. Returns the bound port, or -1
    // with errno telling why.
    int bind_listening(const std::string& host, int port);
};

// The server with every route, the request guards and its connection settings, not yet
// bound. Tests bind it to any free port; the Host and Origin checks accept the port the
// request actually arrived on.
std::unique_ptr<HttpServer> build_http_server(const HttpServerOptions& options);

// Binds host:port and serves until the server is stopped. When the address cannot be
// bound (another copy holds the port) the reason goes to the error console and the call
// returns false at once.
bool serve_http(HttpServer& server, const std::string& host, int port);

// The start-up's server thread: a background thread serving HTTP_HOST:port, with the
// request log silenced in packaged mode. Never throws.
void start_http_server_thread(int port);

}  // namespace kestrova
