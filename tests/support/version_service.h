#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::testing {

struct CannedAnswer {
    unsigned status = 200;
    std::string body;
    std::string location;  // sent as a Location header when not empty
    // When not zero, the answer goes out one byte at a time with this pause in between.
    std::chrono::milliseconds byte_interval{0};
};

inline CannedAnswer json_answer(std::string body, unsigned status = 200) {
    CannedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

inline CannedAnswer redirect_answer(std::string location) {
    CannedAnswer answer;
    answer.status = 302;
    answer.location = std::move(location);
    return answer;
}

inline CannedAnswer dripped_answer(std::string body, std::chrono::milliseconds byte_interval) {
    CannedAnswer answer = json_answer(std::move(body));
    answer.byte_interval = byte_interval;
    return answer;
}

struct TlsFiles {
    std::filesystem::path certificate_pem;
    std::filesystem::path private_key_pem;
};

// An HTTP (or, given TLS files, HTTPS) service on a free loopback port, on a thread of its
// own. Every request's target goes to `answer`, one request at a time on that thread;
// `answer` may block to hold its answer back. The destructor closes every connection.
class VersionService {
  public:
    using Answer = std::function<CannedAnswer(const std::string& target)>;

    explicit VersionService(Answer answer, std::optional<TlsFiles> tls = std::nullopt);
    ~VersionService();
    VersionService(const VersionService&) = delete;
    VersionService& operator=(const VersionService&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string base_url() const;
    // The server name (SNI) of every TLS handshake so far, "" where the client sent none.
    std::vector<std::string> server_names() const;

  private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace kestrova::testing
