#pragma once

#include <ctime>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/local_wall_time.h"

namespace kestrova {

// The platform's local calendar, as the schedules read it.
const LocalCalendar& system_calendar();

// Start-up: reads schedules.json into the state and starts the thread that makes the
// schedules' starts. It sleeps until the next start (at most a few seconds at a time, so a
// machine that slept or a clock that was changed is noticed) and never holds the state lock
// across a sleep or a file write. Never throws.
void start_scheduler_thread();

// Wakes the scheduler at once (the schedules changed).
void wake_scheduler();

// One pass at wall-clock second `now`: every start due since the last pass is made, unless a
// playback or a recording runs (then skipped, one console line); starts more than a few
// seconds late (the program did not run, the machine slept) are not made but counted, one
// console line per schedule. Returns the next start of any schedule.
std::optional<std::time_t> make_due_starts(std::time_t now);

// The schedules as the route answers them: each with "next" (local time, or null) and
// "macro_missing".
nlohmann::ordered_json schedules_answer(std::time_t now);

}  // namespace kestrova
