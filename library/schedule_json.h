#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/local_wall_time.h"
#include "engine/schedule.h"

namespace kestrova {

// A schedule as a request describes it, or the refusal that names the field at fault.
struct ScheduleReading {
    std::optional<Schedule> schedule;
    std::string refusal;
};

// Reads the fields a client sets ("macro", "enabled", "runs", "kind" and the kind's own);
// "id", "next" and "macro_missing", as the route answers them, are let through and ignored.
// A once whose "at" is not after `now` is refused unless it is `kept_at`, the time it
// already had. The id and counted_from are left to the caller.
ScheduleReading schedule_from_json(const nlohmann::ordered_json& given, std::time_t now,
                                   const LocalCalendar& calendar,
                                   const std::optional<std::string>& kept_at = std::nullopt);

// The fields a client sets, with "id" first, as the route answers and the file keeps them.
nlohmann::ordered_json schedule_json(const Schedule& schedule);

// "YYYY-MM-DDTHH:MM" of a once schedule.
std::string once_text(const Schedule& schedule);

}  // namespace kestrova
