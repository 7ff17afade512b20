#pragma once

#include <linux/inet_diag.h>

#include <optional>

#include "platform/connection_owner.h"

namespace kestrova::platform::sock_diag {

// The uid the kernel's description `reply` gives as the owner, when it describes the socket
// whose own end is `own` and whose peer is `peer` (the IPv4 connection of a dual-stack
// socket is described with ::ffff: addresses), and that socket is an open, established
// one. A socket its program already closed has inode 0 and reads as owned by uid 0; one
// closing or not yet connected proves nothing about who asked: both give nullopt.
std::optional<unsigned> owner_uid_of_reply(const inet_diag_msg& reply, const IpEndpoint& own,
                                           const IpEndpoint& peer);

}  // namespace kestrova::platform::sock_diag
