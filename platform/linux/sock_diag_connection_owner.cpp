// The owner of the peer socket through the kernel's socket-diagnostics netlink interface:
// one exact lookup by the connection's four addresses, which the kernel answers with the
// socket's owning uid.
#include "platform/connection_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "sock_diag_reply.h"

namespace kestrova::platform {
namespace {

class NetlinkSocket {
  public:
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// The uid owning the TCP socket whose own end is `own` and whose peer is `peer`.
std::optional<unsigned> tcp_socket_uid(const IpEndpoint& own, const IpEndpoint& peer) {
    NetlinkSocket netlink;
    if (netlink.fd() < 0) return std::nullopt;
    // The kernel answers at once; the limit only guards against a wedged interface.
    timeval limit{.tv_sec = 1, .tv_usec = 0};
    setsockopt(netlink.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
    request.header.nlmsg_seq = 1;
    // An IPv4 connection is asked for as IPv4 even when the connecting socket is a
    // dual-stack IPv6 one: the kernel finds it by its IPv4 addresses.
    const bool v4 = own.family == IpEndpoint::Family::v4;
    request.body.sdiag_family = v4 ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    request.body.id.idiag_sport = htons(own.port);
    request.body.id.idiag_dport = htons(peer.port);
    const std::size_t address_bytes = v4 ? 4 : 16;
    std::memcpy(request.body.id.idiag_src, own.address.data(), address_bytes);
    std::memcpy(request.body.id.idiag_dst, peer.address.data(), address_bytes);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.fd(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof request))
        return std::nullopt;

    alignas(nlmsghdr) char answer[8192];
    const ssize_t length = ::recv(netlink.fd(), answer, sizeof answer, 0);
    if (length <= 0) return std::nullopt;
    auto remaining = static_cast<unsigned>(length);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        inet_diag_msg found;
        std::memcpy(&found, NLMSG_DATA(message), sizeof found);
        return sock_diag::owner_uid_of_reply(found, own, peer);
    }
    return std::nullopt;
}

}  // namespace

ConnectionOwner connection_owner(const AcceptedConnection& connection) {
    if (connection.local.family != connection.remote.family) return {};
    // The connecting program's socket: its own end is our peer.
    const std::optional<unsigned> uid = tcp_socket_uid(connection.remote, connection.local);
    if (!uid) return {};
    const bool same = *uid == static_cast<unsigned>(::geteuid());
    return {same ? ConnectionOwner::Kind::this_user : ConnectionOwner::Kind::other_user,
            "uid " + std::to_string(*uid)};
}

}  // namespace kestrova::platform
