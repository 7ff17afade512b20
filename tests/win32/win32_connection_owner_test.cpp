#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/connection_owner.h"

namespace kestrova {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

platform::Ipv4Endpoint ipv4_of(const tcp::endpoint& endpoint) {
    return {endpoint.address().to_v4().to_uint(), endpoint.port()};
}

TEST(Win32ConnectionOwner, ThisProcessesLoopbackConnectionIsThisUsers) {
    asio::io_context context;
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(context);
    client.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();

    const platform::AcceptedConnection connection{ipv4_of(accepted.local_endpoint()),
                                                  ipv4_of(accepted.remote_endpoint())};
    const platform::ConnectionOwner owner = platform::connection_owner(connection);
    EXPECT_EQ(owner.kind, platform::ConnectionOwner::Kind::this_user);
    EXPECT_FALSE(owner.user.empty());

    // The same ends the other way round name the server's socket, not a connecting one:
    // still this process, so the lookup must match the exact four addresses either way.
    const platform::AcceptedConnection swapped{connection.remote, connection.local};
    EXPECT_EQ(platform::connection_owner(swapped).kind, platform::ConnectionOwner::Kind::this_user);

    // Right addresses, one wrong port: no such connection.
    platform::AcceptedConnection wrong_port = connection;
    wrong_port.remote.port = static_cast<std::uint16_t>(wrong_port.remote.port ^ 0x0101);
    EXPECT_EQ(platform::connection_owner(wrong_port).kind,
              platform::ConnectionOwner::Kind::unknown);
}

TEST(Win32ConnectionOwner, MadeUpConnectionIsUnknown) {
    const platform::AcceptedConnection made_up{{0x7f000001, 1}, {0x7f000002, 2}};
    const platform::ConnectionOwner owner = platform::connection_owner(made_up);
    EXPECT_EQ(owner.kind, platform::ConnectionOwner::Kind::unknown);
    EXPECT_TRUE(owner.user.empty());
}

}  // namespace
}  // namespace kestrova
