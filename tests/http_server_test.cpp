// Connection-level behaviour of the HTTP server: the port, idle connections, raw bodies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/http_server.h"
#include "engine/app_state.h"
#include "http_test_server.h"
#include "macro_test_support.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;

// A plain TCP connection for requests the library's client would not send.
class RawConnection {
  public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    void send_text(const std::string& text) const {
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // The response head, read until the blank line (the connection stays open).
    std::string read_head() const {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) head += c;
        return head;
    }
    // True while nothing arrived and the server has neither closed nor reset the connection.
    bool still_open() const {
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

  private:
    int fd_;
    bool connected_ = false;
};

class HttpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paths_ = make_temporary_app_paths("server");
        reset_app_state();
    }
    void TearDown() override {
        reset_app_state();
        std::filesystem::remove_all(paths_.BASE_DIR.parent_path());
    }
    AppPaths paths_;
};

TEST_F(HttpServerTest, SecondServerCannotListenOnTheSamePort) {
    InProcessHttpServer first;
    ASSERT_GT(first.port(), 0);
    ASSERT_EQ(build_http_server({.log_requests = false})->bind_listening(HTTP_HOST, first.port()),
              -1);

    // The start-up's server thread reports why and ends.
    const auto second = build_http_server({.log_requests = false});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(serve_http(*second, HTTP_HOST, first.port()));
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "HTTP server cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                         ": Address already in use\n");
    // The first one still answers.
    const auto answer = first.client()->Get("/api/status");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpServerTest, IdleConnectionsDoNotHoldUpARequest) {
    InProcessHttpServer server;
    // Six times the library's default pool, each held open without a request, as idle
    // keep-alive connections of several browsers are.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 48; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    const auto answer = server.client()->Get("/api/status");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    // Answered while every idle connection was still open, not after they timed out.
    for (const auto& connection : idle) EXPECT_TRUE(connection->still_open());
}

TEST_F(HttpServerTest, PostWithoutBodyIsAnsweredWithoutWaitingForTheClientToClose) {
    InProcessHttpServer server;
    RawConnection connection(server.port());
    connection.send_text(
        "POST /api/loop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
    const std::string head = connection.read_head();
    EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    EXPECT_TRUE(get_status()["loop_enabled"].get<bool>());
}

TEST_F(HttpServerTest, ChunkedBodyIsCappedAfterDecoding) {
    InProcessHttpServer server;
    RawConnection connection(server.port());
    std::string request =
        "POST /api/loop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
        "\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n";
    const std::string chunk(64 * 1024, ' ');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    for (size_t sent = 0; sent <= MAX_REQUEST_BODY_BYTES; sent += chunk.size())
        request += size_line + chunk + "\r\n";
    request += "0\r\n\r\n";
    connection.send_text(request);
    const std::string head = connection.read_head();
    EXPECT_EQ(head.rfind("HTTP/1.1 413 ", 0), 0u) << head;
    EXPECT_FALSE(get_status()["loop_enabled"].get<bool>());
}

// One line for each request that changes something and for each failure; successful reads
// (the page polls several times a second) leave the console alone.
TEST_F(HttpServerTest, RequestLogHasOneLinePerChangeAndPerFailureWhenEnabled) {
    const auto server = build_http_server({.log_requests = true});
    const int port = server->bind_listening(HTTP_HOST, 0);
    std::thread serving([&] { server->listen_after_bind(); });
    ::testing::internal::CaptureStdout();
    {
        httplib::Client client(HTTP_HOST, port);
        ASSERT_TRUE(client.Get("/api/missing"));
        ASSERT_TRUE(client.Get("/api/status"));
        ASSERT_TRUE(client.Get("/api/progress"));
        RawConnection connection(port);
        connection.send_text("POST /api/loop?\x1b[2J HTTP/1.1\r\nHost: localhost:" +
                             std::to_string(port) + "\r\nContent-Length: 2\r\n\r\n{}");
        connection.read_head();
    }
    // Lines are written after the answers; stopping waits for every connection's thread.
    server->stop();
    serving.join();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "127.0.0.1 - \"GET /api/missing HTTP/1.1\" 404\n"
              "127.0.0.1 - \"POST /api/loop?\\x1b[2J HTTP/1.1\" 200\n");
}

}  // namespace
}  // namespace kestrova
