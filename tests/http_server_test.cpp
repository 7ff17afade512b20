// Connection-level behaviour of the HTTP server: the port, idle connections, raw bodies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/http_routes.h"
#include "control/http_server.h"
#include "engine/app_state.h"
#include "http_test_server.h"
#include "macro_test_support.h"
#include "support/captured_console.h"
#include "support/loopback_v6.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;
using std::chrono::milliseconds;

// A plain TCP connection for requests the library's client would not send.
class RawConnection {
  public:
    // `address` in either family; an IPv6 socket is a dual-stack one, so that it reaches
    // IPv4 addresses in their ::ffff: form as browsers' sockets may.
    explicit RawConnection(int port, const std::string& address = "127.0.0.1") {
        const bool v6 = address.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (v6) {
            const int dual_stack = 0;
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &dual_stack, sizeof dual_stack);
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(static_cast<uint16_t>(port));
            // The && means connect is tried only when the text parses as an address of the chosen
            // family; either failing leaves connected_ false.
            connected_ = ::inet_pton(AF_INET6, address.c_str(), &to.sin6_addr) == 1 &&
                         ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(port));
            connected_ = ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1 &&
                         ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        }
    }
    // Closing here ends the test's side of the connection; copying is deleted below so two objects
    // never close the same descriptor.
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // Loops because send may take only part of the text; on an error or a zero-byte send it stops
    // quietly. MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test
    // process.
    void send_text(const std::string& text) const {
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // The response head, read until the blank line (the connection stays open).
    std::string read_head() const {
        // Reads a byte at a time so nothing past the blank line is taken off the socket; on a
        // pipelined connection the next answer stays there for the next call. A close or error
        // ends the loop with whatever arrived.
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) head += c;
        return head;
    }
    // One whole answer: its head, then as many body bytes as Content-Length gives.
    std::string read_answer() const {
        std::string answer = read_head();
        // The header is matched by exact spelling and case; without it only the head is returned.
        // at + 16 skips the 16 characters of "Content-Length: ", and stoul stops at the "\r", so
        // "Content-Length: 2\r\n" gives 2.
        const auto at = answer.find("Content-Length: ");
        if (at == std::string::npos) return answer;
        std::size_t left = std::stoul(answer.substr(at + 16));
        char c;
        // Byte-wise again so the body ends exactly at the announced length and a following
        // pipelined answer is left unread.
        while (left > 0 && ::recv(fd_, &c, 1, 0) == 1) {
            answer += c;
            --left;
        }
        return answer;
    }
    // Waits until the server closes (or resets) the connection; false when it is still open
    // at the deadline. Whatever arrived before goes to `received`.
    bool wait_until_closed(std::chrono::milliseconds limit, std::string* received = nullptr) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Recomputed on every turn so repeated empty polls never stretch the total wait beyond
            // the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd readable{.fd = fd_, .events = POLLIN, .revents = 0};
            // A poll timeout or error goes round again, and the check above then returns false
            // once the time is used up.
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed.
            if (n <= 0) return true;
            if (received != nullptr) received->append(buffer, static_cast<size_t>(n));
        }
    }
    // True while nothing arrived and the server has neither closed nor reset the connection.
    bool still_open() const {
        // MSG_PEEK leaves any byte in place and MSG_DONTWAIT returns at once; only "would block"
        // means open and silent, while a byte, a close (0) or a reset all give false.
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string host_line(int port) {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// Room for `count` more open files in this process (both ends of every test connection).
void make_room_for_files(rlim_t count) {
    // Raised only when the soft limit is below count plus 256 spare descriptors, and never past
    // the hard limit; count 2100 asks for 2356.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < count + 256) {
        limit.rlim_cur = std::min(limit.rlim_max, count + 256);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Sends one byte of a request line every two seconds until stopped.
class SlowClient {
  public:
    // Members are built in declaration order, so connection_ is connected and mutex_, stop_ and
    // stopping_ exist before thread_ starts the trickle that uses them.
    explicit SlowClient(int port) : connection_(port), thread_([this] { trickle(); }) {}
    // stopping_ is set under the lock before notifying so the waiting thread cannot miss the
    // wake-up; the join comes before the members the thread uses are destroyed.
    ~SlowClient() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }
    bool connected() const { return connection_.connected(); }

  private:
    // wait_for releases the lock while waiting and its predicate ends the wait early once
    // stopping_ is set, so the destructor never waits out a two-second turn.
    void trickle() {
        const std::string line = "GET /api/status HTTP/1.1\r\n";
        std::unique_lock lock(mutex_);
        // The modulo wraps over the 26 bytes of the line, so one full request line takes 52
        // seconds and the head never reaches its blank line.
        for (std::size_t i = 0; !stopping_; i = (i + 1) % line.size()) {
            connection_.send_text(line.substr(i, 1));
            stop_.wait_for(lock, std::chrono::seconds(2), [&] { return stopping_; });
        }
    }

    RawConnection connection_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

class HttpServerTest : public ::testing::Test {
  protected:
    // Each test starts from fresh temporary paths and reset state; TearDown resets again and
    // removes the directory holding BASE_DIR.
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
    // While the first server holds the port, a second bind to the same host and port must return
    // -1.
    ASSERT_EQ(build_http_server({.log_requests = false})->bind_listening(HTTP_HOST, first.port()),
              -1);

    // The start-up's server thread reports why and ends.
    const auto second = build_http_server({.log_requests = false});
    // Capture starts right before serve_http so the captured text is exactly its report, newline
    // included.
    capture_console_stderr();
    // serve_http returns false instead of throwing when it cannot listen.
    EXPECT_FALSE(serve_http(*second, first.port()));
    const std::string error = captured_console_stderr();
    EXPECT_EQ(error, "HTTP server cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                         ": Address already in use\n");
    // The first one still answers.
    const auto answer = first.client()->get("/api/status");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// A listening IPv6 socket on [::1] and a port free on both loopback addresses, standing
// for another program that took the page's port there.
class Ipv6PortHolder {
  public:
    // The zeroed address has port 0, so the kernel picks a free one; getsockname then reads it
    // back into address.
    Ipv6PortHolder() : fd_(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof address;
        // holding_ is false if any step fails; the test asserts it before trusting port_.
        holding_ = fd_ >= 0 &&
                   ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                   ::listen(fd_, 1) == 0 &&
                   ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = ntohs(address.sin6_port);
    }
    ~Ipv6PortHolder() { ::close(fd_); }
    Ipv6PortHolder(const Ipv6PortHolder&) = delete;
    Ipv6PortHolder& operator=(const Ipv6PortHolder&) = delete;
    bool holding() const { return holding_; }
    int port() const { return port_; }

  private:
    int fd_;
    bool holding_ = false;
    int port_ = 0;
};

// Browsers try ::1 first for "localhost": a port taken there is a taken port, and the
// server then holds 127.0.0.1 neither.
TEST_F(HttpServerTest, PortTakenOnTheIpv6LoopbackIsATakenPort) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    const Ipv6PortHolder holder;
    ASSERT_TRUE(holder.holding());
    const auto server = build_http_server({.log_requests = false});
    capture_console_stderr();
    EXPECT_FALSE(serve_http(*server, holder.port()));
    EXPECT_EQ(captured_console_stderr(),
              "HTTP server cannot listen on [::1]:" + std::to_string(holder.port()) +
                  ": Address already in use\n");
    EXPECT_FALSE(RawConnection(holder.port(), "127.0.0.1").connected());
}

// Each way a local client reaches the server: IPv4, IPv6, and a dual-stack IPv6 socket
// reaching 127.0.0.1 as ::ffff:127.0.0.1. The real same-user check runs on each.
TEST_F(HttpServerTest, EveryLoopbackAddressIsServedToThisUser) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    InProcessHttpServer server;
    ASSERT_GT(server.port(), 0);
    for (const char* address : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(address);
        RawConnection connection(server.port(), address);
        ASSERT_TRUE(connection.connected());
        // The Host names localhost as a browser would, and Connection: close keeps it to one
        // answer per connection.
        connection.send_text("GET /api/status HTTP/1.1\r\nHost: localhost:" +
                             std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
        const std::string head = connection.read_head();
        // rfind at position 0 is a prefix test: the head must begin with a 200 status line.
        EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    }
}

TEST_F(HttpServerTest, IdleConnectionsDoNotHoldUpARequest) {
    InProcessHttpServer server;
    // Each held open without a request, as idle keep-alive connections of several
    // browsers are.
    std::vector<std::unique_ptr<RawConnection>> idle;
    // Forty-eight connections, each left open with nothing sent.
    for (int i = 0; i < 48; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    const auto answer = server.client()->get("/api/status");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    // Answered while every idle connection was still open, not after they timed out.
    for (const auto& connection : idle) EXPECT_TRUE(connection->still_open());
}

TEST_F(HttpServerTest, ThousandIdleConnectionsAndASlowClientDoNotHoldUpARequest) {
    // A thousand idle connections, the slow client and the prompt client each hold both ends in
    // this process, a little over 2000 descriptors.
    make_room_for_files(2100);
    InProcessHttpServer server;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    SlowClient slow(server.port());
    ASSERT_TRUE(slow.connected());
    // A generous bound: the figure that matters comes from the benchmark.
    HttpClient prompt(HTTP_HOST, server.port(), std::chrono::seconds(1));
    const auto answer = prompt.get("/api/status");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    for (const auto& connection : idle) EXPECT_TRUE(connection->still_open());
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
    InProcessHttpServer server;
    RawConnection connection(server.port());
    // The listing is answered off the event loop, the status on it: still in request order.
    const std::string body = R"({"action":"enable"})";
    connection.send_text("GET /api/macros HTTP/1.1\r\n" + host_line(server.port()) + "\r\n" +
                         "GET /api/status HTTP/1.1\r\n" + host_line(server.port()) + "\r\n" +
                         "POST /api/loop HTTP/1.1\r\n" + host_line(server.port()) +
                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
                         "GET /api/missing HTTP/1.1\r\n" + host_line(server.port()) + "\r\n");
    // Each read_answer takes exactly one answer, so the four strings line up with the four
    // requests.
    const std::string first = connection.read_answer();
    const std::string second = connection.read_answer();
    const std::string third = connection.read_answer();
    const std::string fourth = connection.read_answer();
    EXPECT_EQ(first.rfind("HTTP/1.1 200 ", 0), 0u) << first;
    // An empty JSON array body marks the first answer as the macro listing, not the status.
    EXPECT_TRUE(first.ends_with("\r\n\r\n[]")) << first;
    // The status still shows the loop off although the POST was already sent behind it, so it was
    // answered before the POST ran.
    EXPECT_NE(second.find(R"("loop_enabled":false)"), std::string::npos) << second;
    // The third answer is the POST's, with the loop now enabled.
    EXPECT_NE(third.find(R"({"loop_enabled":true,)"), std::string::npos) << third;
    EXPECT_EQ(fourth.rfind("HTTP/1.1 404 ", 0), 0u) << fourth;
}

TEST_F(HttpServerTest, RequestHeadThatNeverEndsIsClosedAfterTheTimeout) {
    InProcessHttpServer server({.log_requests = false, .request_timeout = milliseconds(200)});
    RawConnection unfinished(server.port());
    // The head stops inside a header value with no blank line, so only the request timeout can end
    // it.
    unfinished.send_text("GET /api/status HTTP/1.1\r\n" + host_line(server.port()) + "X-More: ");
    // A connection that sends nothing at all must be closed the same way.
    RawConnection silent(server.port());
    std::string received;
    // received stays empty for both: they are closed without any answer. It is shared, so the
    // second check still sees only what the second connection delivered.
    EXPECT_TRUE(unfinished.wait_until_closed(std::chrono::seconds(20), &received));
    EXPECT_EQ(received, "");
    EXPECT_TRUE(silent.wait_until_closed(std::chrono::seconds(20), &received));
    EXPECT_EQ(received, "");
}

TEST_F(HttpServerTest, QuietKeepAliveConnectionIsClosedAfterTheIdleTime) {
    InProcessHttpServer server({.log_requests = false, .idle_timeout = milliseconds(200)});
    RawConnection connection(server.port());
    connection.send_text("GET /api/status HTTP/1.1\r\n" + host_line(server.port()) + "\r\n");
    const std::string answer = connection.read_answer();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    // After one complete answer the connection stays quiet; the 200 ms idle timeout must close it.
    EXPECT_TRUE(connection.wait_until_closed(std::chrono::seconds(20)));
}

TEST_F(HttpServerTest, ConnectionOverTheCapClosesTheLongestQuietOne) {
    InProcessHttpServer server({.log_requests = false, .max_connections = 3});
    const std::string request = "GET /api/status HTTP/1.1\r\n" + host_line(server.port()) + "\r\n";
    auto answered = [&](const RawConnection& connection) {
        connection.send_text(request);
        return connection.read_answer().rfind("HTTP/1.1 200 ", 0) == 0;
    };
    RawConnection first(server.port()), second(server.port()), third(server.port());
    ASSERT_TRUE(answered(first));
    ASSERT_TRUE(answered(second));
    ASSERT_TRUE(answered(third));
    // Using first again makes its activity the newest, leaving second quiet the longest.
    ASSERT_TRUE(answered(first));  // now the second has been quiet longest

    RawConnection fourth(server.port());
    // The fourth connection goes over the cap of three; it is still answered, and second is the
    // one closed.
    ASSERT_TRUE(answered(fourth));
    EXPECT_TRUE(second.wait_until_closed(std::chrono::seconds(20)));
    // The three connections left open keep being served afterwards.
    EXPECT_TRUE(answered(first));
    EXPECT_TRUE(answered(third));
    EXPECT_TRUE(answered(fourth));
}

TEST_F(HttpServerTest, PostWithoutBodyIsAnsweredWithoutWaitingForTheClientToClose) {
    InProcessHttpServer server;
    RawConnection connection(server.port());
    // No Content-Length and no Transfer-Encoding: the body is empty, and the answer must come
    // while the client keeps its side open.
    connection.send_text(
        "POST /api/loop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
    const std::string head = connection.read_head();
    EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    // The empty body still runs the handler, which enables the loop.
    EXPECT_TRUE(get_status()["loop_enabled"].get<bool>());
}

TEST_F(HttpServerTest, ChunkedBodyIsCappedAfterDecoding) {
    InProcessHttpServer server;
    RawConnection connection(server.port());
    std::string request =
        "POST /api/loop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
        "\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n";
    // Chunks are added while the total sent is at most the limit, so the decoded body always
    // exceeds it; with a 128 KiB limit that would be three chunks of 64 KiB.
    const std::string chunk(64 * 1024, ' ');
    char size_line[32];
    // The size line is hexadecimal, "10000\r\n" for 65536 bytes.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    for (size_t sent = 0; sent <= MAX_REQUEST_BODY_BYTES; sent += chunk.size())
        request += size_line + chunk + "\r\n";
    request += "0\r\n\r\n";
    connection.send_text(request);
    const std::string head = connection.read_head();
    EXPECT_EQ(head.rfind("HTTP/1.1 413 ", 0), 0u) << head;
    // The 413 and the loop still off show the handler never ran on the oversized decoded body.
    EXPECT_FALSE(get_status()["loop_enabled"].get<bool>());
}

// Each route's limit holds from the announced length alone, before any of the body is sent.
TEST_F(HttpServerTest, AnnouncedBodyOverTheRoutesLimitIsRefusedAtOnce) {
    InProcessHttpServer server;
    const struct {
        const char* request_line;
        std::size_t length;
    } cases[] = {
        {"POST /api/events HTTP/1.1", MAX_EVENTS_BODY_BYTES + 1},
        {"POST /api/loop HTTP/1.1", MAX_REQUEST_BODY_BYTES + 1},
        {"POST /api/load HTTP/1.1", MAX_REQUEST_BODY_BYTES + 1},
    };
    for (const auto& c : cases) {
        RawConnection connection(server.port());
        // Only the head is sent; the 413 has to come from the announced length, and read_head
        // would block if the server waited for a body.
        connection.send_text(std::string(c.request_line) + "\r\n" + host_line(server.port()) +
                             "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string(c.length) + "\r\n\r\n");
        const std::string head = connection.read_head();
        EXPECT_EQ(head.rfind("HTTP/1.1 413 ", 0), 0u) << c.request_line << ": " << head;
    }
}

TEST_F(HttpServerTest, RequestLogHasALinePerChangeOrFailureWhenEnabled) {
    const auto server = build_http_server({.log_requests = true});
    // Port 0 lets the kernel choose; bind_listening returns the chosen port.
    const int port = server->bind_listening(HTTP_HOST, 0);
    // run serves on its own thread until stop is called below.
    std::thread serving([&] { server->run(); });
    capture_console_stdout();
    {
        // The inner scope closes the client and the raw connection before the server is stopped.
        HttpClient client(HTTP_HOST, port);
        ASSERT_TRUE(client.get("/api/status"));
        ASSERT_TRUE(client.send("HEAD", "/api/status"));
        ASSERT_TRUE(client.get("/api/missing"));
        // The successful GET and HEAD leave no log line; only the 404, this change and the refused
        // request below appear.
        ASSERT_TRUE(client.post("/api/loop", "{}"));
        // Control characters are no part of a valid target: refused, and logged visibly.
        RawConnection connection(port);
        // The raw ESC byte in the target must give 400 and appear in the log as the text \x1b.
        connection.send_text("GET /api/nothing?\x1b[2J HTTP/1.1\r\nHost: localhost:" +
                             std::to_string(port) + "\r\n\r\n");
        connection.read_head();
    }
    // Each line is written before its answer is sent.
    server->stop();
    serving.join();
    EXPECT_EQ(captured_console_stdout(),
              "127.0.0.1 - \"GET /api/missing HTTP/1.1\" 404\n"
              "127.0.0.1 - \"POST /api/loop HTTP/1.1\" 200\n"
              "127.0.0.1 - \"GET /api/nothing?\\x1b[2J HTTP/1.1\" 400\n");
}

TEST_F(HttpServerTest, RequestLogIsSilentWhenDisabled) {
    // With InProcessHttpServer's default options, even a 404 and a change must write nothing to
    // standard output.
    InProcessHttpServer server;
    capture_console_stdout();
    ASSERT_TRUE(server.client()->get("/api/missing"));
    ASSERT_TRUE(server.client()->post("/api/loop", "{}"));
    EXPECT_EQ(captured_console_stdout(), "");
}

}  // namespace
}  // namespace kestrova
