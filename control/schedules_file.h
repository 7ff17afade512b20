#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <vector>

#include "engine/local_wall_time.h"
#include "engine/schedule.h"

namespace kestrova {

// "schedules.json" in the data folder.
std::filesystem::path schedules_file_path();

struct StoredSchedules {
    std::vector<Schedule> schedules;
    std::int64_t next_id = 1;
};

// The schedules the file holds: each entry the route would take (a once whose time has passed
// included), with a whole id of its own; others are left out. None when the file is missing or
// damaged; it is left as it is until a change rewrites it. Never throws.
StoredSchedules load_schedules(std::time_t now, const LocalCalendar& calendar);

// Counts a change of the schedules in memory; the caller holds the state lock.
void note_schedules_change();

// Writes the schedules as they stand in memory now, atomically, unless the file already holds
// the newest change. Throws std::system_error when the file cannot be written.
void write_newest_schedules();

}  // namespace kestrova
