#pragma once

#include <array>
#include <cstdint>
#include <string>

// Who opened a TCP connection that this process accepted on the loopback interface.
namespace kestrova::platform {

// An IPv4 or IPv6 address and a port.
struct IpEndpoint {
    enum class Family { v4, v6 };
    Family family = Family::v4;
    // In network byte order; an IPv4 address fills the first four bytes, the rest stay 0.
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;  // host byte order

    bool operator==(const IpEndpoint&) const = default;
};

// An IPv4 endpoint from the address as one number in host byte order (0x7f000001).
inline IpEndpoint ipv4_endpoint(std::uint32_t address, std::uint16_t port) {
    IpEndpoint endpoint{.family = IpEndpoint::Family::v4, .address = {}, .port = port};
    for (int i = 0; i < 4; ++i)
        endpoint.address[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(address >> (24 - 8 * i));
    return endpoint;
}

inline IpEndpoint ipv6_endpoint(const std::array<std::uint8_t, 16>& address, std::uint16_t port) {
    return {.family = IpEndpoint::Family::v6, .address = address, .port = port};
}

// The IPv6 form of an IPv4 endpoint (::ffff:a.b.c.d), as a dual-stack socket names it;
// an IPv6 endpoint unchanged.
inline IpEndpoint v4_mapped(const IpEndpoint& endpoint) {
    if (endpoint.family == IpEndpoint::Family::v6) return endpoint;
    std::array<std::uint8_t, 16> mapped{};
    mapped[10] = 0xff;
    mapped[11] = 0xff;
    for (std::size_t i = 0; i < 4; ++i) mapped[12 + i] = endpoint.address[i];
    return ipv6_endpoint(mapped, endpoint.port);
}

// Both ends of an accepted connection, as this process sees them.
struct AcceptedConnection {
    IpEndpoint local;   // this server's end
    IpEndpoint remote;  // the connecting program's end
};

struct ConnectionOwner {
    enum class Kind { this_user, other_user, unknown };
    Kind kind = Kind::unknown;
    std::string user;  // how the console names the owner ("uid 1001"), when known
};

// Looks up the account that owns the connecting program's socket, over IPv4 or IPv6; an
// IPv4 connection may come from a dual-stack IPv6 socket (::ffff:127.0.0.1). Never
// throws: any failure to find out is reported as Kind::unknown.
ConnectionOwner connection_owner(const AcceptedConnection& connection);

}  // namespace kestrova::platform
