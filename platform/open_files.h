#pragma once

#include <cstddef>

namespace kestrova::platform {

// Raises this process's limit of open files as far as the system lets it (every open
// connection holds one) and returns the limit now in force.
std::size_t raise_open_file_limit();

}  // namespace kestrova::platform
