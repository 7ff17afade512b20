#pragma once

#include <cstdint>
#include <string>

// Who opened a TCP connection that this process accepted on the loopback interface.
namespace kestrova::platform {

// An IPv4 address and port in host byte order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Both ends of an accepted connection, as this process sees them.
struct AcceptedConnection {
    Ipv4Endpoint local;   // this server's end
    Ipv4Endpoint remote;  // the connecting program's end
};

struct ConnectionOwner {
    enum class Kind { this_user, other_user, unknown };
    Kind kind = Kind::unknown;
    std::string user;  // how the console names the owner ("uid 1001"), when known
};

// Looks up the account that owns the connecting program's socket. Never throws: any
// failure to find out is reported as Kind::unknown.
ConnectionOwner connection_owner(const AcceptedConnection& connection);

}  // namespace kestrova::platform
