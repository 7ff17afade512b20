#pragma once

#include <string>

namespace kestrova {

// Local date and time of a wall-clock instant (seconds since the epoch) as
// "2023-11-14T22:13:20.250000": microseconds, left out entirely when they are zero.
std::string iso_local_time(double wall_s);

// The name a macro is saved under when the request names none: "macro_20231114_221320".
std::string default_macro_name(double wall_s);

}  // namespace kestrova
