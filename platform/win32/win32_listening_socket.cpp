#include <winsock2.h>

#include "platform/listening_socket.h"

namespace kestrova::platform {

bool claim_listening_port(std::intptr_t native_socket) {
    const BOOL on = TRUE;
    return ::setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                        reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

}  // namespace kestrova::platform
