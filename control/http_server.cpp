#include "http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <future>
#include <list>
#include <memory>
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

platform::IpEndpoint endpoint_of(const tcp::endpoint& endpoint) {
    const asio::ip::address& address = endpoint.address();
    if (address.is_v4()) return platform::ipv4_endpoint(address.to_v4().to_uint(), endpoint.port());
    return platform::ipv6_endpoint(address.to_v6().to_bytes(), endpoint.port());
}

// How the console names an address with its port: 127.0.0.1:5050, [::1]:5050.
std::string address_text(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The system has no IPv6 at all, or no IPv6 loopback address: the page is then served on
// 127.0.0.1 alone.
bool means_no_ipv6(beast::error_code error) {
    return error == asio::error::address_family_not_supported ||
           error == boost::system::errc::address_not_available;
}

// Attempts at a free port for both addresses when any port will do; another program may
// hold [::1] on the port just found free on 127.0.0.1.
constexpr int FREE_PORT_ATTEMPTS = 16;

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

    // One listening socket, and the wait before its next accept after a failed one.
    struct Listener {
        explicit Listener(asio::io_context& io) : acceptor(io), accept_retry(io) {}
        tcp::acceptor acceptor;
        asio::steady_timer accept_retry;
    };

    void accept_next(Listener& listener);
    void on_accepted(Listener& listener, beast::error_code error, tcp::socket socket);
    bool from_this_user(const tcp::socket& socket);
    void close_quietest_connection();

    // Declared first so that connections still queued on the loop or the workers can
    // unlist themselves while those are torn down.
    ConnectionContext context;
    asio::io_context io{1};
    asio::thread_pool workers{WORKER_THREADS};
    std::list<Listener> listeners;
    std::chrono::steady_clock::time_point last_refusal_line{};
};

void HttpServer::Loop::accept_next(Listener& listener) {
    listener.acceptor.async_accept([this, &listener](beast::error_code error, tcp::socket socket) {
        on_accepted(listener, error, std::move(socket));
    });
}

void HttpServer::Loop::on_accepted(Listener& listener, beast::error_code error,
                                   tcp::socket socket) {
    if (error == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
    if (error) {
        // Mostly out of file descriptors: make room, then try again shortly.
        close_quietest_connection();
        listener.accept_retry.expires_after(ACCEPT_RETRY);
        listener.accept_retry.async_wait([this, &listener](beast::error_code waited) {
            if (!waited) accept_next(listener);
        });
        return;
    }
    if (from_this_user(socket)) {
        socket.set_option(tcp::no_delay(true), error);
        if (context.quiet_order.size() >= context.options.max_connections)
            close_quietest_connection();
        std::make_shared<Connection>(std::move(socket), context)->start();
    }
    accept_next(listener);
}

bool HttpServer::Loop::from_this_user(const tcp::socket& socket) {
    beast::error_code error;
    const tcp::endpoint local = socket.local_endpoint(error);
    const tcp::endpoint remote = error ? tcp::endpoint() : socket.remote_endpoint(error);
    platform::ConnectionOwner owner;
    if (!error) owner = context.options.connection_owner({endpoint_of(local), endpoint_of(remote)});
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
    Loop::Listener& listener = loop_->listeners.emplace_back(loop_->io);
    tcp::acceptor& acceptor = listener.acceptor;
    if (!error) acceptor.open(endpoint.protocol(), error);
    // The IPv6 socket takes IPv6 alone; IPv4 has a socket of its own.
    if (!error && address.is_v6()) acceptor.set_option(asio::ip::v6_only(true), error);
    // The port is this server's alone: a second copy must fail to bind, not share it.
    if (!error &&
        !platform::claim_listening_port(static_cast<std::intptr_t>(acceptor.native_handle())))
        error = asio::error::operation_not_supported;
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        loop_->listeners.pop_back();
        errno = error.value();
        return -1;
    }
    return acceptor.local_endpoint(error).port();
}

LoopbackBinding HttpServer::bind_loopback(int port) {
    for (int attempt = 0;; ++attempt) {
        close_listeners();
        errno = 0;
        const int bound = bind_listening(HTTP_HOST, port);
        if (bound < 0) return {-1, HTTP_HOST, errno};
        errno = 0;
        if (bind_listening(HTTP_HOST_V6, bound) >= 0) return {bound, {}, 0};
        const int v6_error = errno;
        const beast::error_code why(v6_error, asio::error::get_system_category());
        if (means_no_ipv6(why)) return {bound, {}, 0};
        // Any port would do: look for one that is free on both addresses.
        if (port == 0 && why == asio::error::address_in_use && attempt + 1 < FREE_PORT_ATTEMPTS)
            continue;
        close_listeners();
        return {-1, HTTP_HOST_V6, v6_error};
    }
}

void HttpServer::close_listeners() {
    loop_->listeners.clear();
}

bool HttpServer::run() {
    if (loop_->listeners.empty()) return false;
    for (Loop::Listener& listener : loop_->listeners) loop_->accept_next(listener);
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

bool serve_http(HttpServer& server, int port, std::promise<bool>* listening) {
    const LoopbackBinding binding = server.bind_loopback(port);
    if (binding.port < 0) {
        const std::error_code error(binding.error, std::generic_category());
        error_line("HTTP server cannot listen on " + address_text(binding.failed_address, port) +
                   ": " + (error ? error.message() : std::string("bind failed")));
        if (listening) listening->set_value(false);
        return false;
    }
    if (listening) listening->set_value(true);
    return server.run();
}

bool start_http_server_thread(int port) {
    try {
        auto listening = std::make_shared<std::promise<bool>>();
        std::future<bool> bound = listening->get_future();
        std::thread([port, listening] {
            try {
                const auto server = build_http_server({.log_requests = !app_paths().packaged_mode});
                serve_http(*server, port, listening.get());
            } catch (const std::exception& failure) {
                error_line(std::string("HTTP server stopped: ") + failure.what());
            } catch (...) {
            }
            try {
                listening->set_value(false);  // unless serve_http told already
            } catch (...) {
            }
        }).detach();
        return bound.get();
    } catch (const std::exception& failure) {
        error_line(std::string("HTTP server thread could not start: ") + failure.what());
    }
    return false;
}

}  // namespace kestrova
