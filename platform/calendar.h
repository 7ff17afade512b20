#pragma once

#include <ctime>
#include <optional>

namespace kestrova::platform {

// The local calendar fields of a moment (thread-safe); nullopt when it has none.
std::optional<std::tm> local_calendar_time(std::time_t moment);

}  // namespace kestrova::platform
