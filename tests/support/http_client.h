#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    int status = 0;
    std::string body;
    HttpHeaders headers;

    // The header's value, "" when absent; names compare ignoring case.
    std::string header(std::string_view name) const;
};

// An answer, or why none came.
class HttpResult {
  public:
    explicit HttpResult(HttpResponse response) : response_(std::move(response)), answered_(true) {}
    HttpResult(std::string error, bool connection_refused)
        : error_(std::move(error)), connection_refused_(connection_refused) {}

    explicit operator bool() const { return answered_; }
    const HttpResponse* operator->() const { return &response_; }
    const HttpResponse& operator*() const { return response_; }
    const std::string& error() const { return error_; }
    // Nothing listened on the port.
    bool connection_refused() const { return connection_refused_; }

  private:
    HttpResponse response_;
    std::string error_;
    bool answered_ = false;
    bool connection_refused_ = false;
};

// A small blocking HTTP/1.1 client for tests and benchmarks. Every step (connecting,
// sending, reading the answer) has its own time limit. Without keep-alive each request
// gets a connection of its own, closed after the answer.
class HttpClient {
  public:
    HttpClient(std::string host, int port,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Keeps one connection open across requests (reopened when the server closed it).
    void set_keep_alive(bool keep_alive) { keep_alive_ = keep_alive; }

    // Sends Host (unless `headers` names one) and, with a body, its length.
    HttpResult send(std::string_view method, std::string_view target, const std::string& body = {},
                    const HttpHeaders& headers = {});
    HttpResult get(std::string_view target, const HttpHeaders& headers = {});
    HttpResult post(std::string_view target, const std::string& body = {},
                    std::string_view content_type = "application/json");

  private:
    struct Connection;

    std::string host_;
    int port_;
    std::chrono::milliseconds timeout_;
    bool keep_alive_ = false;
    std::unique_ptr<Connection> connection_;
};

}  // namespace kestrova::testing
