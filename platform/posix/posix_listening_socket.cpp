#include <sys/socket.h>

#include "platform/listening_socket.h"

namespace kestrova::platform {

bool claim_listening_port(std::intptr_t native_socket) {
    const int on = 1;
    return ::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEADDR, &on,
                        sizeof on) == 0;
}

}  // namespace kestrova::platform
