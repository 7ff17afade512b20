#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/connection_owner.h"

namespace kestrova {

// Loopback only: the API moves the pointer and deletes files, so it is never offered to
// the network. Both loopback addresses are held, since browsers try ::1 first for
// "localhost": left free, another account could serve its own page there under the origin
// http://localhost:<port>.
inline constexpr const char* HTTP_HOST = "127.0.0.1";
inline constexpr const char* HTTP_HOST_V6 = "::1";

// Largest request body read; larger ones are answered 413.
inline constexpr std::size_t MAX_REQUEST_BODY_BYTES = 1024 * 1024;

struct HttpServerOptions {
    bool log_requests = true;  // a console line per changing or failed request
    // From a request's first byte (or from the connection's start) until its head and body
    // are in; a slower request has its connection closed.
    std::chrono::milliseconds request_timeout{10'000};
    // How long a keep-alive connection may wait for its next request.
    std::chrono::milliseconds idle_timeout{15'000};
    // Open connections at most; one more closes the one that has been quiet longest.
    std::size_t max_connections = 1024;
    // Who opened an accepted connection; only this desktop's user is served.
    std::function<platform::ConnectionOwner(const platform::AcceptedConnection&)>
        connection_owner = platform::connection_owner;
};

struct LoopbackBinding {
    int port = -1;               // the bound port, or -1
    std::string failed_address;  // which address could not be bound
    int error = 0;               // why, as an errno value
};

// The HTTP server: one event loop on the thread that calls run(), the requests that may
// take long (files, previews) answered on a small worker pool.
class HttpServer {
  public:
    explicit HttpServer(const HttpServerOptions& options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port, or any free port when `port` is 0, and listens, besides whatever
    // else it listens on (an IPv6 host takes IPv6 connections alone). Returns the bound
    // port, or -1 with errno telling why.
    int bind_listening(const std::string& host, int port);
    // Listens on HTTP_HOST and HTTP_HOST_V6 with one port (any free one for 0). A system
    // without IPv6, or without an IPv6 loopback address, is served on HTTP_HOST alone.
    // When either address cannot be bound, nothing is left listening.
    LoopbackBinding bind_loopback(int port);
    void close_listeners();
    // Serves until stop(); false when nothing was bound.
    bool run();
    // Ends run() from any thread; open connections are closed.
    void stop();

    struct Loop;

  private:
    std::unique_ptr<Loop> loop_;
};

// The server with every route, the request guards and its connection settings, not yet
// bound. Tests bind it to any free port; the Host and Origin checks accept the port the
// request actually arrived on.
std::unique_ptr<HttpServer> build_http_server(const HttpServerOptions& options);

// Binds both loopback addresses on `port` and serves until the server is stopped. When
// either cannot be bound (another program holds the port) the reason goes to the error
// console and the call returns false at once. `listening`, when given, learns whether the
// server listens before it starts serving.
bool serve_http(HttpServer& server, int port, std::promise<bool>* listening = nullptr);

// The start-up's server thread: a background thread serving both loopback addresses on
// `port`, with the request log silenced in packaged mode. Returns once the server listens
// (true) or has ended without listening (false; the reason is on the error console).
// Never throws.
bool start_http_server_thread(int port);

}  // namespace kestrova
