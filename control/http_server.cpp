#include "http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>

#include "engine/app_paths.h"
#include "engine/console.h"
#include "http_connection.h"
#include "platform/listening_socket.h"
#include "platform/open_files.h"

namespace kestrova {

using namespace http_connection;

namespace {

// Files and long previews are answered here; two threads let a preview and a save
// overlap while the loop keeps answering the page's polling.
constexpr std::size_t WORKER_THREADS = 2;
// After a failed accept (out of file descriptors) the next try waits this long.
constexpr std::chrono::milliseconds ACCEPT_RETRY{50};
// Files kept free of connections: the listening socket, macro files, the X connection.
constexpr std::size_t FILES_KEPT_FREE = 64;
// At most one console line a second about refused connections.
constexpr std::chrono::seconds REFUSAL_LOG_INTERVAL{1};

platform::Ipv4Endpoint ipv4_of(const tcp::endpoint& endpoint) {
    return {.address = endpoint.address().to_v4().to_uint(), .port = endpoint.port()};
}

}  // namespace

struct HttpServer::Loop {
    explicit Loop(const HttpServerOptions& options) {
        context.options = options;
        context.workers = &workers;
        // Never more connections than open files allow.
        const std::size_t files = platform::raise_open_file_limit();
        const std::size_t room = files > 2 * FILES_KEPT_FREE ? files - FILES_KEPT_FREE
                                                             : files / 2;
        context.options.max_connections = std::min(options.max_connections, room);
    }

    void accept_next();
    void on_accepted(beast::error_code error, tcp::socket socket);
    bool from_this_user(const tcp::socket& socket);
    void close_quietest_connection();

    // Declared first so that connections still queued on the loop or the workers can
    // unlist themselves while those are torn down.
    ConnectionContext context;
    asio::io_context io{1};
    asio::thread_pool workers{WORKER_THREADS};
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_retry{io};
    std::chrono::steady_clock::time_point last_refusal_line{};
};

void HttpServer::Loop::accept_next() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        on_accepted(error, std::move(socket));
    });
}

void HttpServer::Loop::on_accepted(beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (error) {
        // Mostly out of file descriptors: make room, then try again shortly.
        close_quietest_connection();
        accept_retry.expires_after(ACCEPT_RETRY);
        accept_retry.async_wait([this](beast::error_code waited) {
            if (!waited) accept_next();
        });
        return;
    }
    if (from_this_user(socket)) {
        socket.set_option(tcp::no_delay(true), error);
        if (context.quiet_order.size() >= context.options.max_connections)
            close_quietest_connection();
        std::make_shared<Connection>(std::move(socket), context)->start();
    }
    accept_next();
}

bool HttpServer::Loop::from_this_user(const tcp::socket& socket) {
    beast::error_code error;
    const tcp::endpoint local = socket.local_endpoint(error);
    const tcp::endpoint remote = error ? tcp::endpoint() : socket.remote_endpoint(error);
    platform::ConnectionOwner owner;
    if (!error && local.address().is_v4() && remote.address().is_v4())
        owner = context.options.connection_owner({ipv4_of(local), ipv4_of(remote)});
    if (owner.kind == platform::ConnectionOwner::Kind::this_user) return true;

    const auto now = std::chrono::steady_clock::now();
    if (now - last_refusal_line >= REFUSAL_LOG_INTERVAL) {
        last_refusal_line = now;
        error_line("Refused a connection from another user (" +
                   (owner.user.empty() ? std::string("owner unknown") : owner.user) + ")");
    }
    return false;  // the socket closes unanswered as it goes out of scope
}

void HttpServer::Loop::close_quietest_connection() {
    for (Connection* connection : context.quiet_order) {
        if (connection->closed()) continue;
        connection->close();
        return;
    }
}

HttpServer::HttpServer(const HttpServerOptions& options)
    : loop_(std::make_unique<Loop>(options)) {}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::bind_listening(const std::string& host, int port) {
    beast::error_code error;
    const auto address = asio::ip::make_address(host, error);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    if (!error) loop_->acceptor.open(endpoint.protocol(), error);
    // The port is this server's alone: a second copy must fail to bind, not share it.
    if (!error && !platform::claim_listening_port(
                      static_cast<std::intptr_t>(loop_->acceptor.native_handle())))
        error = asio::error::operation_not_supported;
    if (!error) loop_->acceptor.bind(endpoint, error);
    if (!error) loop_->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        beast::error_code ignored;
        loop_->acceptor.close(ignored);
        errno = error.value();
        return -1;
    }
    return loop_->acceptor.local_endpoint(error).port();
}

bool HttpServer::run() {
    if (!loop_->acceptor.is_open()) return false;
    loop_->accept_next();
    for (;;) {
        try {
            loop_->io.run();
            return true;
        } catch (const std::exception& failure) {
            error_line(std::string("HTTP server: ") + failure.what());
        }
    }
}

void HttpServer::stop() {
    loop_->io.stop();
}

std::unique_ptr<HttpServer> build_http_server(const HttpServerOptions& options) {
    return std::make_unique<HttpServer>(options);
}

bool serve_http(HttpServer& server, const std::string& host, int port) {
    errno = 0;
    if (server.bind_listening(host, port) < 0) {
        const std::error_code error(errno, std::generic_category());
        error_line("HTTP server cannot listen on " + host + ":" + std::to_string(port) + ": " +
                   (error ? error.message() : std::string("bind failed")));
        return false;
    }
    return server.run();
}

void start_http_server_thread(int port) {
    try {
        std::thread([port] {
            try {
                const auto server = build_http_server({.log_requests = !app_paths().packaged_mode});
                serve_http(*server, HTTP_HOST, port);
            } catch (const std::exception& failure) {
                error_line(std::string("HTTP server stopped: ") + failure.what());
            } catch (...) {
            }
        }).detach();
    } catch (const std::exception& failure) {
        error_line(std::string("HTTP server thread could not start: ") + failure.what());
    }
}

}  // namespace kestrova
