#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "local_wall_time.h"
#include "schedule.h"

// When a schedule starts, in local wall-clock time. Pure: the calendar is the only clock.
namespace kestrova {

// The schedule's first start after `after` (strictly later); nullopt when it has none (off,
// or a single start that has passed).
std::optional<std::time_t> next_start(const Schedule& schedule, std::time_t after,
                                      const LocalCalendar& calendar);

// How many starts fall after `after` and at or before `until` (at most `limit`).
std::int64_t count_starts(const Schedule& schedule, std::time_t after, std::time_t until,
                          const LocalCalendar& calendar, std::int64_t limit = 1000000);

}  // namespace kestrova
