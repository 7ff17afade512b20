#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::testing {

// What the service sends for one request.
struct RawAnswer {
    std::string bytes;  // status line, headers and body, as sent
    // When not zero, the bytes go out one at a time with this pause in between.
    std::chrono::milliseconds byte_interval{0};
    bool never = false;  // hold the connection open and send nothing
};

RawAnswer http_answer(unsigned status, const std::string& body,
                      const std::string& extra_headers = "");

// A plain-HTTP service on a free loopback port, one thread per connection, with blocking
// sockets: small enough to build wherever Asio does, with no TLS library. The destructor
// ends every held or dripping answer and joins every thread.
class PlainHttpService {
  public:
    using Answer = std::function<RawAnswer(const std::string& target)>;

    explicit PlainHttpService(Answer answer);
    ~PlainHttpService();
    PlainHttpService(const PlainHttpService&) = delete;
    PlainHttpService& operator=(const PlainHttpService&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:<port>"
    // The target of every request so far, in order.
    std::vector<std::string> targets() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kestrova::testing
