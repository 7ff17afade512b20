#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "platform/connection_owner.h"

namespace kestrova {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

platform::IpEndpoint endpoint_of(const tcp::endpoint& endpoint) {
    if (endpoint.address().is_v4())
        return platform::ipv4_endpoint(endpoint.address().to_v4().to_uint(), endpoint.port());
    return platform::ipv6_endpoint(endpoint.address().to_v6().to_bytes(), endpoint.port());
}

struct LoopbackCase {
    const char* name;
    asio::ip::address listening_on;
    // From a dual-stack IPv6 socket to this address, when given; else to the listener's own.
    const char* dual_stack_client_to = nullptr;
};

// This process's own connection, over IPv4 and IPv6, as the server sees it.
TEST(Win32ConnectionOwner, ThisProcessesLoopbackConnectionIsThisUsers) {
    const LoopbackCase cases[] = {
        {"ipv4", asio::ip::address_v4::loopback()},
        {"ipv6", asio::ip::address_v6::loopback()},
        {"ipv4_from_a_dual_stack_socket", asio::ip::address_v4::loopback(), "::ffff:127.0.0.1"},
    };
    for (const LoopbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context context;
        tcp::acceptor acceptor(context, tcp::endpoint(c.listening_on, 0));
        tcp::socket client(context);
        if (c.dual_stack_client_to == nullptr) {
            client.connect(acceptor.local_endpoint());
        } else {
            client.open(tcp::v6());
            client.set_option(asio::ip::v6_only(false));
            client.connect(tcp::endpoint(asio::ip::make_address(c.dual_stack_client_to),
                                         acceptor.local_endpoint().port()));
        }
        tcp::socket accepted = acceptor.accept();

        const platform::AcceptedConnection connection{endpoint_of(accepted.local_endpoint()),
                                                      endpoint_of(accepted.remote_endpoint())};
        const platform::ConnectionOwner owner = platform::connection_owner(connection);
        EXPECT_EQ(owner.kind, platform::ConnectionOwner::Kind::this_user);
        EXPECT_FALSE(owner.user.empty());

        // The same ends the other way round name the server's socket, not a connecting
        // one: still this process, so the lookup must match the exact four addresses
        // either way.
        const platform::AcceptedConnection swapped{connection.remote, connection.local};
        EXPECT_EQ(platform::connection_owner(swapped).kind,
                  platform::ConnectionOwner::Kind::this_user);

        // Right addresses, one wrong port: no such connection.
        platform::AcceptedConnection wrong_port = connection;
        wrong_port.remote.port = static_cast<std::uint16_t>(wrong_port.remote.port ^ 0x0101);
        EXPECT_EQ(platform::connection_owner(wrong_port).kind,
                  platform::ConnectionOwner::Kind::unknown);
    }
}

TEST(Win32ConnectionOwner, MadeUpConnectionIsUnknown) {
    const platform::AcceptedConnection made_up{platform::ipv4_endpoint(0x7f000001, 1),
                                               platform::ipv4_endpoint(0x7f000002, 2)};
    const platform::ConnectionOwner owner = platform::connection_owner(made_up);
    EXPECT_EQ(owner.kind, platform::ConnectionOwner::Kind::unknown);
    EXPECT_TRUE(owner.user.empty());
}

}  // namespace
}  // namespace kestrova
