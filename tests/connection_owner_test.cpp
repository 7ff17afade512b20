// Only the desktop's own user is served: connections from other accounts are closed
// unanswered and change nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_state.h"
#include "http_test_server.h"
#include "macro_test_support.h"
#include "platform/connection_owner.h"
#include "support/captured_console.h"
#include "platform/linux/sock_diag_reply.h"
#include "support/loopback_v6.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;
using platform::ConnectionOwner;

class ConnectionOwnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paths_ = make_temporary_app_paths("owner");
        reset_app_state();
    }
    void TearDown() override {
        reset_app_state();
        std::filesystem::remove_all(paths_.BASE_DIR.parent_path());
    }
    AppPaths paths_;
};

bool loop_enabled() {
    return get_status()["loop_enabled"].get<bool>();
}

struct RefusedCase {
    const char* name;
    ConnectionOwner owner;
    const char* error_line;
};

class RefusedOwner : public ConnectionOwnerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedOwner, GetsNoAnswerAndChangesNothing) {
    const RefusedCase& c = GetParam();
    InProcessHttpServer server(
        {.log_requests = false, .connection_owner = [&c](const auto&) { return c.owner; }});
    capture_console_stderr();
    // Three refusals in a row make one console line: at most one a second.
    for (int i = 0; i < 3; ++i) {
        const auto answer = server.client()->post("/api/loop", R"({"action":"enable"})");
        EXPECT_FALSE(answer) << answer->status;
    }
    EXPECT_EQ(captured_console_stderr(), std::string(c.error_line) + "\n");
    EXPECT_FALSE(loop_enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Owners, RefusedOwner,
    ::testing::Values(
        RefusedCase{"another_user", {ConnectionOwner::Kind::other_user, "uid 1234"},
                    "Refused a connection from another user (uid 1234)"},
        RefusedCase{"unknown_owner", {ConnectionOwner::Kind::unknown, ""},
                    "Refused a connection from another user (owner unknown)"}),
    [](const auto& test) { return std::string(test.param.name); });

// curl's exit status and what it printed; `as_nobody` runs it as uid and gid 65534.
// `host` as it stands in the address: 127.0.0.1 or [::1].
std::pair<int, std::string> run_curl(const std::string& host, int port, bool as_nobody) {
    std::string command = as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    command +=
        "curl -g -s -m 10 -w '%{http_code}' -o /dev/null -X POST -H 'Content-Type: "
        "application/json' -d '{\"action\":\"enable\"}' http://" +
        host + ":" + std::to_string(port) + "/api/loop 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return {-1, ""};
    std::string printed;
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, output) != nullptr) printed += buffer;
    const int status = pclose(output);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

TEST_F(ConnectionOwnerTest, AnotherAccountIsRefusedAndThisOneServedOnBothLoopbackAddresses) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another account";
    std::vector<std::string> hosts = {"127.0.0.1"};
    if (ipv6_loopback_available()) hosts.push_back("[::1]");
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        reset_app_state();
        // A server of its own, so that its refusal line is not held back by the last one's.
        InProcessHttpServer server;
        capture_console_stderr();
        const auto [refused_exit, refused_code] = run_curl(host, server.port(), true);
        const std::string error = captured_console_stderr();
        // Closed unanswered: curl sees an empty reply (52), or a reset (56) when the close
        // finds the request still unread.
        EXPECT_TRUE(refused_exit == 52 || refused_exit == 56) << "curl exit " << refused_exit;
        EXPECT_EQ(refused_code, "000");
        EXPECT_FALSE(loop_enabled());
        EXPECT_EQ(error, "Refused a connection from another user (uid 65534)\n");

        const auto [served_exit, served_code] = run_curl(host, server.port(), false);
        EXPECT_EQ(served_exit, 0);
        EXPECT_EQ(served_code, "200");
        EXPECT_TRUE(loop_enabled());
    }
}

// A socket address as the look-up takes it.
platform::IpEndpoint endpoint_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return platform::ipv4_endpoint(ntohl(v4.sin_addr.s_addr), ntohs(v4.sin_port));
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6.sin6_addr, 16);
    return platform::ipv6_endpoint(bytes, ntohs(v6.sin6_port));
}

class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

struct OwnConnectionCase {
    const char* name;
    const char* listening_on;
    const char* connecting_to;  // from a dual-stack IPv6 socket when it has a colon
};

// This process's own connections, asked about as the server sees them.
TEST(ConnectionOwnerLookup, OwnLoopbackConnectionsAreThisUsersInEitherFamily) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    const OwnConnectionCase cases[] = {
        {"ipv4", "127.0.0.1", "127.0.0.1"},
        {"ipv6", "::1", "::1"},
        {"ipv4_from_a_dual_stack_socket", "127.0.0.1", "::ffff:127.0.0.1"},
    };
    for (const OwnConnectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto address_of = [](const char* text, int port) {
            sockaddr_storage address{};
            if (std::string_view(text).find(':') == std::string_view::npos) {
                auto& v4 = reinterpret_cast<sockaddr_in&>(address);
                v4.sin_family = AF_INET;
                v4.sin_port = htons(static_cast<std::uint16_t>(port));
                ::inet_pton(AF_INET, text, &v4.sin_addr);
            } else {
                auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
                v6.sin6_family = AF_INET6;
                v6.sin6_port = htons(static_cast<std::uint16_t>(port));
                ::inet_pton(AF_INET6, text, &v6.sin6_addr);
            }
            return address;
        };
        sockaddr_storage listen_address = address_of(c.listening_on, 0);
        const Socket listener(::socket(listen_address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        socklen_t length = sizeof listen_address;
        ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<sockaddr*>(&listen_address),
                         sizeof listen_address),
                  0);
        ASSERT_EQ(::listen(listener.fd(), 1), 0);
        ASSERT_EQ(
            ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&listen_address), &length), 0);
        const int port = ntohs(reinterpret_cast<sockaddr_in&>(listen_address).sin_port);

        sockaddr_storage target = address_of(c.connecting_to, port);
        const Socket client(::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int dual_stack = 0;
        if (target.ss_family == AF_INET6)
            ::setsockopt(client.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &dual_stack, sizeof dual_stack);
        ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
        const Socket accepted(::accept(listener.fd(), nullptr, nullptr));
        ASSERT_GE(accepted.fd(), 0);

        sockaddr_storage local{};
        sockaddr_storage remote{};
        socklen_t local_length = sizeof local;
        socklen_t remote_length = sizeof remote;
        ASSERT_EQ(::getsockname(accepted.fd(), reinterpret_cast<sockaddr*>(&local), &local_length),
                  0);
        ASSERT_EQ(
            ::getpeername(accepted.fd(), reinterpret_cast<sockaddr*>(&remote), &remote_length), 0);
        const ConnectionOwner owner =
            platform::connection_owner({endpoint_of(local), endpoint_of(remote)});
        EXPECT_EQ(owner.kind, ConnectionOwner::Kind::this_user);
        EXPECT_EQ(owner.user, "uid " + std::to_string(geteuid()));
    }
}

struct ReplyCase {
    const char* name;
    int family;
    const char* source;  // the connecting socket's end, as the kernel names it
    int source_port;
    const char* destination;
    int destination_port;
    unsigned state;
    unsigned inode;
    bool v6_asked;  // asked for as an IPv6 connection (::1), else as IPv4 (127.0.0.1)
    std::optional<unsigned> uid;
};

inet_diag_msg reply_of(const ReplyCase& c) {
    inet_diag_msg reply{};
    reply.idiag_family = static_cast<std::uint8_t>(c.family);
    reply.idiag_state = static_cast<std::uint8_t>(c.state);
    reply.idiag_inode = c.inode;
    reply.idiag_uid = 1001;
    reply.id.idiag_sport = htons(static_cast<std::uint16_t>(c.source_port));
    reply.id.idiag_dport = htons(static_cast<std::uint16_t>(c.destination_port));
    ::inet_pton(c.family, c.source, reply.id.idiag_src);
    ::inet_pton(c.family, c.destination, reply.id.idiag_dst);
    return reply;
}

// What the kernel says about the socket asked for: only an open, established socket with
// the very ends asked about names an owner.
TEST(SockDiagReply, NamesTheOwnerOfAnOpenEstablishedSocketWithTheSameEndsOnly) {
    const ReplyCase cases[] = {
        {"ipv4_established", AF_INET, "127.0.0.1", 40000, "127.0.0.1", 5050, TCP_ESTABLISHED, 77,
         false, 1001},
        {"ipv6_established", AF_INET6, "::1", 40000, "::1", 5050, TCP_ESTABLISHED, 77, true, 1001},
        {"ipv4_of_a_dual_stack_socket", AF_INET6, "::ffff:127.0.0.1", 40000, "::ffff:127.0.0.1",
         5050, TCP_ESTABLISHED, 77, false, 1001},
        {"closed_by_its_program", AF_INET, "127.0.0.1", 40000, "127.0.0.1", 5050, TCP_ESTABLISHED,
         0, false, std::nullopt},
        {"closing", AF_INET, "127.0.0.1", 40000, "127.0.0.1", 5050, TCP_FIN_WAIT1, 77, false,
         std::nullopt},
        {"half_closed", AF_INET6, "::1", 40000, "::1", 5050, TCP_CLOSE_WAIT, 77, true,
         std::nullopt},
        {"not_yet_connected", AF_INET, "127.0.0.1", 40000, "127.0.0.1", 5050, TCP_SYN_SENT, 77,
         false, std::nullopt},
        {"another_source_port", AF_INET, "127.0.0.1", 40001, "127.0.0.1", 5050, TCP_ESTABLISHED, 77,
         false, std::nullopt},
        {"another_destination_port", AF_INET6, "::1", 40000, "::1", 5051, TCP_ESTABLISHED, 77, true,
         std::nullopt},
        {"another_address", AF_INET, "127.0.0.2", 40000, "127.0.0.1", 5050, TCP_ESTABLISHED, 77,
         false, std::nullopt},
        {"ipv4_reply_to_an_ipv6_question", AF_INET, "127.0.0.1", 40000, "127.0.0.1", 5050,
         TCP_ESTABLISHED, 77, true, std::nullopt},
    };
    const std::array<std::uint8_t, 16> v6_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = [&](std::uint16_t port) {
            return c.v6_asked ? platform::ipv6_endpoint(v6_loopback, port)
                              : platform::ipv4_endpoint(0x7f000001, port);
        };
        EXPECT_EQ(platform::sock_diag::owner_uid_of_reply(reply_of(c), end(40000), end(5050)),
                  c.uid);
    }
}

}  // namespace
}  // namespace kestrova
