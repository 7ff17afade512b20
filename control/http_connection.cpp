#include "http_connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string_view>

#include "engine/console.h"
#include "request_log.h"

namespace kestrova::http_connection {
namespace {

namespace http = beast::http;

constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

std::string version_text(unsigned version) {
    return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// Failures of the request itself, as opposed to the client going away or a deadline.
bool is_malformed_request(beast::error_code error) {
    const beast::error_code parser_error = http::error::bad_method;
    return error.category() == parser_error.category() && error != http::error::end_of_stream &&
           error != http::error::partial_message;
}

// How long a connection closed after its answer keeps reading (and dropping) what the
// client still sends, so that closing does not reset the connection before the client has
// read the answer.
constexpr std::chrono::seconds LINGER_TIME{2};

}  // namespace

Connection::Connection(tcp::socket socket, ConnectionContext& context)
    : stream_(std::move(socket)), context_(context) {
    beast::error_code ignored;
    const tcp::endpoint remote = stream_.socket().remote_endpoint(ignored);
    remote_address_ = remote.address().to_string(ignored);
    local_port_ = stream_.socket().local_endpoint(ignored).port();
    place_ = context_.quiet_order.insert(context_.quiet_order.end(), this);
}

Connection::~Connection() {
    context_.quiet_order.erase(place_);
}

void Connection::start() {
    read_next_request();
}

void Connection::close() {
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
}

void Connection::close_after_answer() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(LINGER_TIME);
    drain();
}

void Connection::drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                if (error) return self->close();
                                self->drain();
                            });
}

void Connection::mark_active() {
    context_.quiet_order.splice(context_.quiet_order.end(), context_.quiet_order, place_);
}

void Connection::read_next_request() {
    parser_.emplace();
    // The route, and so its own limit, is known once the head is in (on_head).
    parser_->body_limit(MAX_EVENTS_BODY_BYTES);
    request_ = {};
    request_line_.clear();
    // Between requests a kept-alive connection may stay quiet for the idle time; once a
    // request has begun (or on a new connection), its whole head must come in time.
    if (first_request_ || buffer_.size() > 0) return read_head();
    stream_.expires_after(context_.options.idle_timeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code error, std::size_t n) {
                                self->on_first_bytes(error, n);
                            });
}

void Connection::on_first_bytes(beast::error_code error, std::size_t length) {
    if (error) return close();
    buffer_.commit(length);
    mark_active();
    read_head();
}

void Connection::read_head() {
    stream_.expires_after(context_.options.request_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->on_head(error);
                            });
}

void Connection::take_head() {
    const auto& head = parser_->get();
    request_.method = std::string(head.method_string());
    request_.target = std::string(head.target());
    request_.version = version_text(head.version());
    request_.host = std::string(head[http::field::host]);
    const auto origin = head.find(http::field::origin);
    request_.has_origin = origin != head.end();
    if (request_.has_origin) request_.origin = std::string(origin->value());
    request_.local_port = local_port_;
    request_.remote_address = remote_address_;
    request_line_ = request_.method + " " + request_.target + " " + request_.version;
}

void Connection::take_raw_request_line() {
    constexpr std::size_t LONGEST_LOGGED = 512;
    const auto data = buffer_.data();
    const std::string_view unread(static_cast<const char*>(data.data()), data.size());
    request_line_ = std::string(unread.substr(0, std::min(unread.find("\r\n"), LONGEST_LOGGED)));
}

void Connection::fail_reading(beast::error_code error) {
    // An announced or decoded body over the limit, or a request that is not HTTP, gets its
    // answer; a client that left or missed its deadline gets none.
    if (error == http::error::body_limit) return send({.status = 413}, false);
    if (is_malformed_request(error)) {
        if (!parser_->is_header_done()) take_raw_request_line();
        return send({.status = 400}, false);
    }
    close();
}

void Connection::on_head(beast::error_code error) {
    mark_active();
    if (parser_->is_header_done()) take_head();
    if (error) return fail_reading(error);
    keep_alive_ = parser_->get().keep_alive();
    if (auto refusal = context_.routes.refusal(request_)) {
        // The body was not read, so the connection cannot carry another request.
        return send(std::move(*refusal), keep_alive_ && parser_->is_done());
    }
    if (!limit_body_to_route()) return send({.status = 413}, false);
    if (parser_->is_done()) return dispatch();
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
        asio::async_write(stream_, asio::buffer(CONTINUE.data(), CONTINUE.size()),
                          [self = shared_from_this()](beast::error_code failed, std::size_t) {
                              if (failed) return self->close();
                              self->continue_body();
                          });
        return;
    }
    continue_body();
}

bool Connection::limit_body_to_route() {
    const std::size_t limit = context_.routes.body_limit(request_);
    // The parser has checked the header's digits already. (Read here rather than through
    // the parser's optional, which GCC 12 takes for uninitialized once inlined.)
    const auto announced = parser_->get()[http::field::content_length];
    std::uint64_t length = 0;
    if (!announced.empty() &&
        std::from_chars(announced.data(), announced.data() + announced.size(), length).ec ==
            std::errc() &&
        length > limit)
        return false;
    parser_->body_limit(limit);
    return true;
}

void Connection::continue_body() {
    stream_.expires_after(context_.options.request_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                         self->on_body(error);
                     });
}

void Connection::on_body(beast::error_code error) {
    if (error) return fail_reading(error);
    request_.body = std::move(parser_->get().body());
    dispatch();
}

void Connection::dispatch() {
    stream_.expires_never();
    if (!context_.routes.answers_slowly(request_))
        return send(context_.routes.answer(request_), keep_alive_);
    // The worker owns the request until its answer is posted back to the loop; the
    // connection reads nothing meanwhile.
    asio::post(*context_.workers, [self = shared_from_this()]() mutable {
        HttpAnswer answer{.status = 500};
        try {
            answer = self->context_.routes.answer(self->request_);
        } catch (...) {
        }
        // Freed here, on the worker, while the loop sends the answer.
        const std::shared_ptr<const void> leftovers = std::move(answer.free_after_answer);
        // The last reference moves back to the loop: the connection never ends on a worker.
        auto loop = self->stream_.get_executor();
        asio::post(loop, [self = std::move(self), answer = std::move(answer)]() mutable {
            self->send(std::move(answer), self->keep_alive_);
        });
    });
}

void Connection::send(HttpAnswer answer, bool keep_alive) {
    add_error_page(answer);
    if (context_.options.log_requests && request_is_logged(request_.method, answer.status))
        console_line(request_log_line(remote_address_, request_line_, answer.status));
    response_ = {};
    response_.result(static_cast<unsigned>(answer.status));
    response_.version(parser_ && parser_->is_header_done() && parser_->get().version() == 10 ? 10
                                                                                           : 11);
    response_.keep_alive(keep_alive);
    if (!answer.content_type.empty()) response_.set(http::field::content_type, answer.content_type);
    if (!answer.allow.empty()) response_.set(http::field::allow, answer.allow);
    // Served as the type it is declared, never as what a browser guesses from its bytes.
    response_.set("X-Content-Type-Options", "nosniff");
    if (answer.never_framed) {
        response_.set("X-Frame-Options", "DENY");
        response_.set("Content-Security-Policy", "frame-ancestors 'none'");
    }
    response_.body() = std::move(answer.body);
    response_.prepare_payload();
    if (request_.method == "HEAD") response_.body().clear();

    stream_.expires_after(context_.options.idle_timeout);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keep_alive](beast::error_code error, std::size_t) {
                          self->on_sent(error, keep_alive);
                      });
}

void Connection::on_sent(beast::error_code error, bool keep_alive) {
    if (error) return close();
    if (!keep_alive) return close_after_answer();
    first_request_ = false;
    mark_active();
    read_next_request();
}

}  // namespace kestrova::http_connection
