#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova::cli {

struct ScheduleRequest {
    nlohmann::ordered_json schedule;
    std::string problem;  // a usage error, else empty
};

// `schedule add`'s arguments (after "add") as the schedule the route takes. Only their shape
// is checked here; the program checks the values and names the field it refuses.
ScheduleRequest schedule_from_arguments(const std::vector<std::string>& arguments);

}  // namespace kestrova::cli
