#include "http_client.h"

// Boost 1.74's asio headers use std::exchange without including <utility> themselves.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kestrova::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpClient::Connection {
    asio::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;

    // Runs one asynchronous step to its end (or its time limit).
    template <typename Start>
    beast::error_code complete(std::chrono::milliseconds limit, Start start) {
        beast::error_code result = asio::error::would_block;
        stream.expires_after(limit);
        start([&result](beast::error_code error, auto&&...) { result = error; });
        io.restart();
        io.run();
        return result;
    }

    // False when the server has closed its end (or anything arrived unasked).
    bool still_usable() {
        if (!stream.socket().is_open()) return false;
        char byte;
        beast::error_code error;
        stream.socket().non_blocking(true, error);
        stream.socket().receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
        return error == asio::error::would_block;
    }
};

namespace {

beast::string_view beast_view(std::string_view text) {
    return {text.data(), text.size()};
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (beast::iequals(key, beast_view(name))) return value;
    return {};
}

HttpClient::HttpClient(std::string host, int port, std::chrono::milliseconds timeout)
    : host_(std::move(host)), port_(port), timeout_(timeout) {}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::get(std::string_view target, const HttpHeaders& headers) {
    return send("GET", target, {}, headers);
}

HttpResult HttpClient::post(std::string_view target, const std::string& body,
                            std::string_view content_type) {
    return send("POST", target, body, {{"Content-Type", std::string(content_type)}});
}

HttpResult HttpClient::send(std::string_view method, std::string_view target,
                            const std::string& body, const HttpHeaders& headers) {
    if (!keep_alive_ || !connection_ || !connection_->still_usable()) {
        connection_ = std::make_unique<Connection>();
        beast::error_code error;
        const auto addresses = tcp::resolver(connection_->io)
                                   .resolve(host_, std::to_string(port_),
                                            tcp::resolver::numeric_service, error);
        if (error) return {"resolve: " + error.message(), false};
        error = connection_->complete(timeout_, [&](auto handler) {
            connection_->stream.async_connect(addresses, std::move(handler));
        });
        if (error) {
            connection_.reset();
            return {"connect: " + error.message(), error == asio::error::connection_refused};
        }
    }

    http::request<http::string_body> request;
    request.method_string(beast_view(method));
    request.target(beast_view(target));
    request.version(11);
    bool has_host = false;
    for (const auto& [name, value] : headers) {
        request.insert(name, value);
        has_host = has_host || beast::iequals(name, "Host");
    }
    if (!has_host) {
        const bool v6 = host_.find(':') != std::string::npos;
        request.set(http::field::host,
                    (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_));
    }
    request.keep_alive(keep_alive_);
    request.body() = body;
    request.prepare_payload();

    Connection& connection = *connection_;
    beast::error_code error = connection.complete(timeout_, [&](auto handler) {
        http::async_write(connection.stream, request, std::move(handler));
    });
    if (error) {
        connection_.reset();
        return {"send: " + error.message(), false};
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(method == "HEAD");
    error = connection.complete(timeout_, [&](auto handler) {
        http::async_read(connection.stream, connection.buffer, parser, std::move(handler));
    });
    if (error) {
        connection_.reset();
        return {"answer: " + error.message(), false};
    }
    auto message = parser.release();
    HttpResponse response;
    response.status = static_cast<int>(message.result_int());
    response.body = std::move(message.body());
    for (const auto& field : message)
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    if (!keep_alive_ || !message.keep_alive()) connection_.reset();
    return HttpResult(std::move(response));
}

}  // namespace kestrova::testing
