// Sockets on Windows are kernel handles: no per-process limit like POSIX's RLIMIT_NOFILE
// caps how many connections can be open (_setmaxstdio concerns only C FILE streams, which
// the server does not use). Memory is the only bound, so there is nothing to raise.
#include <cstddef>
#include <limits>

#include "platform/open_files.h"

namespace kestrova::platform {

std::size_t raise_open_file_limit() {
    return std::numeric_limits<std::size_t>::max();
}

}  // namespace kestrova::platform
