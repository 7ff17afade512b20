#pragma once

#include <cstdint>

namespace kestrova::platform {

// Readies a socket, before it is bound, to listen on a port that then belongs to it alone:
// a second program binding the same address and port must fail, while the program itself
// can bind again at once after a restart. POSIX systems: SO_REUSEADDR (which never lets two
// sockets listen on one port there). Windows: SO_EXCLUSIVEADDRUSE, since SO_REUSEADDR there
// would let another socket bind the listening port and take its connections. False when the
// system refused.
bool claim_listening_port(std::intptr_t native_socket);

}  // namespace kestrova::platform
