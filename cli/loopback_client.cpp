#include "loopback_client.h"

#include <chrono>
#include <exception>
#include <string>
// Boost 1.74's asio headers use std::exchange without including <utility> themselves.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kestrova::cli {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto STEP_LIMIT = std::chrono::seconds(15);

beast::string_view beast_view(std::string_view text) {
    return {text.data(), text.size()};
}

// Runs one asynchronous step of `stream` to its end or its time limit.
template <typename Start>
beast::error_code complete(asio::io_context& io, beast::tcp_stream& stream, Start start) {
    beast::error_code result = asio::error::would_block;
    stream.expires_after(STEP_LIMIT);
    start([&result](beast::error_code error, auto&&...) { result = error; });
    io.restart();
    io.run();
    return result;
}

Answer failed(std::string problem) {
    Answer answer;
    answer.problem = std::move(problem);
    return answer;
}

}  // namespace

Answer send_request(int port, std::string_view method, std::string_view target,
                    const std::string& body) {
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                     static_cast<unsigned short>(port));
        beast::error_code error = complete(io, stream, [&](auto handler) {
            stream.async_connect(endpoint, std::move(handler));
        });
        if (error == asio::error::connection_refused) {
            Answer answer;
            answer.outcome = Answer::Outcome::not_running;
            answer.problem = error.message();
            return answer;
        }
        if (error) return failed("cannot connect: " + error.message());

        http::request<http::string_body> request;
        request.method_string(beast_view(method));
        request.target(beast_view(target));
        request.version(11);
        request.set(http::field::host, "localhost:" + std::to_string(port));
        request.set(http::field::user_agent, "kestrova-command-line");
        if (method != "GET") request.set(http::field::content_type, "application/json");
        request.keep_alive(false);
        request.body() = body;
        request.prepare_payload();
        error = complete(io, stream, [&](auto handler) {
            http::async_write(stream, request, std::move(handler));
        });
        if (error) return failed("cannot send the request: " + error.message());

        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(boost::none);
        error = complete(io, stream, [&](auto handler) {
            http::async_read(stream, buffer, parser, std::move(handler));
        });
        if (error) return failed("no answer: " + error.message());
        Answer answer;
        answer.outcome = Answer::Outcome::answered;
        answer.status = static_cast<int>(parser.get().result_int());
        answer.body = std::move(parser.get().body());
        return answer;
    } catch (const std::exception& failure) {
        return failed(failure.what());
    }
}

}  // namespace kestrova::cli
