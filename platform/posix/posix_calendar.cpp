#include "platform/calendar.h"

namespace kestrova::platform {

std::optional<std::tm> local_calendar_time(std::time_t moment) {
    std::tm fields{};
    if (localtime_r(&moment, &fields) == nullptr) return std::nullopt;
    return fields;
}

}  // namespace kestrova::platform
