#include "sock_diag_reply.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

namespace kestrova::platform::sock_diag {
namespace {

// The four or sixteen address bytes of one end of the reply, as the endpoint type holds them.
bool same_end(int family, const __be32 (&address)[4], __be16 port, const IpEndpoint& wanted) {
    if (ntohs(port) != wanted.port) return false;
    if (family == AF_INET)
        return wanted.family == IpEndpoint::Family::v4 &&
               std::memcmp(address, wanted.address.data(), 4) == 0;
    if (family == AF_INET6) return std::memcmp(address, v4_mapped(wanted).address.data(), 16) == 0;
    return false;
}

}  // namespace

std::optional<unsigned> owner_uid_of_reply(const inet_diag_msg& reply, const IpEndpoint& own,
                                           const IpEndpoint& peer) {
    // Only the socket asked about counts, never one that merely shares a port.
    if (!same_end(reply.idiag_family, reply.id.idiag_src, reply.id.idiag_sport, own) ||
        !same_end(reply.idiag_family, reply.id.idiag_dst, reply.id.idiag_dport, peer))
        return std::nullopt;
    if (reply.idiag_inode == 0 || reply.idiag_state != TCP_ESTABLISHED) return std::nullopt;
    return reply.idiag_uid;
}

}  // namespace kestrova::platform::sock_diag
