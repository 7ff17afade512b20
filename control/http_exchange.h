#pragma once

#include <memory>
#include <string>
#include <string_view>

// One request and its answer as the routes see them, whatever carries them over the wire.
namespace kestrova {

struct HttpRequest {
    std::string method{};
    std::string target{};   // as sent: the path with its query, not decoded
    std::string version{};  // "HTTP/1.1"
    std::string host{};     // the Host header ("" when absent)
    std::string origin{};   // the Origin header
    bool has_origin = false;
    std::string body{};
    int local_port = 0;  // the port the request arrived on
    std::string remote_address{};
};

struct HttpAnswer {
    int status = 200;
    std::string content_type{};  // empty for an answer without a body
    std::string body{};
    std::string allow{};  // the Allow header of a 405 answer
    // The page and its files: no other site may show them inside a frame of its own.
    bool never_framed = false;
    // Freed after the answer has been handed over for sending (see ApiAnswer).
    std::shared_ptr<const void> free_after_answer{};
};

}  // namespace kestrova
