// The update check's transport: Beast over Asio, TLS through OpenSSL.
#include "platform/version_request.h"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>


namespace kestrova::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Server {
    bool tls = false;
    std::string host;         // without the brackets of an IPv6 address
    std::string host_header;  // as written in the address, port included
    std::uint16_t port = 0;
};

std::optional<std::uint16_t> read_port(std::string_view digits) {
    unsigned port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// "http://host", "https://host:8443", "http://[::1]:8080" (the scheme in lower case).
std::optional<Server> split_server(std::string_view scheme_host_port) {
    Server server;
    const auto separator = scheme_host_port.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = scheme_host_port.substr(0, separator);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    server.tls = scheme == "https";
    const std::string_view host_port = scheme_host_port.substr(separator + 3);
    server.host_header = host_port;

    std::string_view host = host_port;
    std::string_view port;
    if (host_port.starts_with('[')) {
        const auto close = host_port.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host_port.substr(1, close - 1);
        const std::string_view after = host_port.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::nullopt;
        if (!after.empty()) port = after.substr(1);
    } else if (const auto colon = host_port.rfind(':'); colon != std::string_view::npos) {
        host = host_port.substr(0, colon);
        port = host_port.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    server.host = host;
    if (port.empty()) {
        server.port = server.tls ? 443 : 80;
    } else {
        const auto number = read_port(port);
        if (!number) return std::nullopt;
        server.port = *number;
    }
    return server;
}

bool is_ip_address(const std::string& host) {
    boost::system::error_code not_an_address;
    asio::ip::make_address(host, not_an_address);
    return !not_an_address;
}

// The name look-up blocks in the C library with time-outs of its own, so it runs on a
// thread of its own that is left behind when the deadline passes first.
std::vector<tcp::endpoint> resolve_before(const Server& server, Clock::time_point deadline) {
    boost::system::error_code not_an_address;
    const auto address = asio::ip::make_address(server.host, not_an_address);
    if (!not_an_address) return {tcp::endpoint(address, server.port)};

    struct LookUp {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        std::vector<tcp::endpoint> endpoints;
    };
    auto look_up = std::make_shared<LookUp>();
    std::thread([look_up, host = server.host, port = std::to_string(server.port)] {
        std::vector<tcp::endpoint> found;
        try {
            asio::io_context context;
            tcp::resolver resolver(context);
            for (const auto& entry : resolver.resolve(host, port))
                found.push_back(entry.endpoint());
        } catch (...) {
            found.clear();
        }
        std::lock_guard lock(look_up->mutex);
        look_up->endpoints = std::move(found);
        look_up->done = true;
        look_up->done_changed.notify_all();
    }).detach();
    std::unique_lock lock(look_up->mutex);
    if (!look_up->done_changed.wait_until(lock, deadline, [&] { return look_up->done; })) return {};
    return look_up->endpoints;
}

http::request<http::empty_body> make_request(const Server& server, const std::string& target,
                                              const std::string& user_agent) {
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, server.host_header);
    request.set(http::field::user_agent, user_agent);
    request.set(http::field::accept, "application/json");
    request.set(http::field::connection, "close");
    return request;
}

template <typename Stream>
asio::awaitable<HttpReply> exchange(Stream& stream, const http::request<http::empty_body>& request,
                                    std::size_t max_body_bytes) {
    co_await http::async_write(stream, request, asio::use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(max_body_bytes);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    HttpReply reply;
    reply.status = parser.get().result_int();
    reply.body = std::move(parser.get().body());
    co_return reply;
}

// Coroutine parameters are taken by value: they live in the coroutine's frame.
// Every step runs under the one deadline: the stream closes itself when it passes.
asio::awaitable<HttpReply> get_plain(std::vector<tcp::endpoint> endpoints,
                                     http::request<http::empty_body> request,
                                     Clock::time_point deadline, std::size_t max_body_bytes) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    stream.expires_at(deadline);
    co_await stream.async_connect(endpoints, asio::use_awaitable);
    co_return co_await exchange(stream, request, max_body_bytes);
}

asio::awaitable<HttpReply> get_tls(Server server, std::vector<tcp::endpoint> endpoints,
                                   http::request<http::empty_body> request,
                                   Clock::time_point deadline, std::size_t max_body_bytes) {
    ssl::context context(ssl::context::tls_client);
    context.set_default_verify_paths();
    context.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(co_await asio::this_coro::executor, context);
    // SNI carries host names only, never an address.
    if (!is_ip_address(server.host) &&
        !SSL_set_tlsext_host_name(stream.native_handle(), server.host.c_str()))
        throw std::runtime_error("cannot set the TLS server name");
    stream.set_verify_callback(ssl::host_name_verification(server.host));

    beast::get_lowest_layer(stream).expires_at(deadline);
    co_await beast::get_lowest_layer(stream).async_connect(endpoints, asio::use_awaitable);
    co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);
    co_return co_await exchange(stream, request, max_body_bytes);
}

}  // namespace

std::optional<HttpReply> http_get(const ServiceAddress& address, const std::string& target,
                                  const std::string& user_agent,
                                  std::chrono::milliseconds time_limit,
                                  std::size_t max_body_bytes) {
    try {
        const auto deadline = Clock::now() + time_limit;
        const auto server = split_server(address.scheme_host_port);
        if (!server) return std::nullopt;
        auto endpoints = resolve_before(*server, deadline);
        if (endpoints.empty()) return std::nullopt;

        asio::io_context context;
        std::optional<HttpReply> reply;
        auto take_reply = [&reply](std::exception_ptr failure, HttpReply answer) {
            if (!failure) reply = std::move(answer);
        };
        auto request = make_request(*server, target, user_agent);
        if (server->tls)
            asio::co_spawn(context,
                           get_tls(*server, std::move(endpoints), std::move(request), deadline,
                                   max_body_bytes),
                           take_reply);
        else
            asio::co_spawn(
                context,
                get_plain(std::move(endpoints), std::move(request), deadline, max_body_bytes),
                take_reply);
        context.run();
        return reply;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kestrova::platform
