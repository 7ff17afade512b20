#pragma once

// Boost 1.74's asio headers use std::exchange without including <utility> themselves.
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <list>
#include <memory>
#include <optional>

#include "http_exchange.h"
#include "http_routes.h"
#include "http_server.h"

namespace kestrova::http_connection {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class Connection;

// What the server's connections share; used on the event loop only.
struct ConnectionContext {
    HttpServerOptions options;
    HttpRoutes routes;
    asio::thread_pool* workers = nullptr;
    std::list<Connection*> quiet_order;  // the longest quiet first
};

// One accepted connection: reads requests one after another (pipelined ones wait in the
// buffer, so answers leave in request order), answers each, and closes itself when the
// client goes, misses a deadline or is dropped for a newer connection.
class Connection final : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, ConnectionContext& context);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // Closes the socket; pending reads and writes end with an error and drop the object.
    void close();
    bool closed() const { return closed_; }

  private:
    using Parser = beast::http::request_parser<beast::http::string_body>;

    void read_next_request();
    void read_head();
    void on_first_bytes(beast::error_code error, std::size_t length);
    void on_head(beast::error_code error);
    // Sets the body limit of the request's route: false when the announced length is over it.
    bool limit_body_to_route();
    void continue_body();
    void on_body(beast::error_code error);
    void fail_reading(beast::error_code error);
    void take_head();
    // A request the parser refused is logged as its first line, as received.
    void take_raw_request_line();
    void dispatch();
    void send(HttpAnswer answer, bool keep_alive);
    void on_sent(beast::error_code error, bool keep_alive);
    void mark_active();
    void close_after_answer();
    void drain();

    beast::tcp_stream stream_;
    ConnectionContext& context_;
    std::list<Connection*>::iterator place_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    HttpRequest request_;
    std::string request_line_;  // as the request log shows it
    bool keep_alive_ = false;
    bool first_request_ = true;
    bool closed_ = false;
    beast::http::response<beast::http::string_body> response_;
    std::string remote_address_;
    int local_port_ = 0;
};

}  // namespace kestrova::http_connection
