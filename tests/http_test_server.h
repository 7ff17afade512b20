#pragma once


#include <chrono>
#include <memory>
#include <thread>

#include "control/http_server.h"
#include "support/http_client.h"
#include "support/test_environment.h"

namespace kestrova::testing {

// The program's HTTP server, configured as at start-up, serving on a free port of both
// loopback addresses (127.0.0.1 alone where the machine has no IPv6) inside the test
// process.
class InProcessHttpServer {
  public:
    explicit InProcessHttpServer(HttpServerOptions options = {.log_requests = false})
        : server_(build_http_server(options)) {
        port_ = server_->bind_loopback(0).port;
        if (port_ > 0) thread_ = std::thread([this] { server_->run(); });
    }
    ~InProcessHttpServer() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    InProcessHttpServer(const InProcessHttpServer&) = delete;
    InProcessHttpServer& operator=(const InProcessHttpServer&) = delete;

    int port() const { return port_; }
    // A client of `host` ("127.0.0.1", "::1").
    std::unique_ptr<HttpClient> client(const std::string& host = HTTP_HOST) const {
        return std::make_unique<HttpClient>(host, port_, std::chrono::seconds(30));
    }

  private:
    std::unique_ptr<HttpServer> server_;
    int port_ = -1;
    std::thread thread_;
};

// Threads of this process; a detached playback worker shows up here until it ends.
// Waits until the process is back to `baseline` threads; false after `limit`. True at once
// where the system gives no count that tells (see thread_count()).
inline bool wait_for_thread_count(std::optional<int> baseline, std::chrono::seconds limit) {
    if (!baseline) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (thread_count().value_or(0) > *baseline) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kestrova::testing
