// Under Wine the system's TCP table names no owning process (Wine 8 reports process 0 for
// every connection), but the host's own socket table is readable through Wine's mapping of
// the host's root folder (drive Z:). There a connection's owner is a host user id, compared
// with the host user id of this process, as the Linux build does.
#pragma once

#include <optional>

#include "platform/connection_owner.h"

namespace kestrova::platform::win32 {

// True when this program runs under Wine rather than Windows.
bool running_under_wine();

// The owner of the TCP socket whose own end is `own` and whose peer is `peer`, from the
// host's socket tables (IPv4 and IPv6); nullopt when the table, the socket or this process's user
// id cannot be read.
std::optional<ConnectionOwner> wine_host_socket_owner(const IpEndpoint& own,
                                                      const IpEndpoint& peer);

}  // namespace kestrova::platform::win32
