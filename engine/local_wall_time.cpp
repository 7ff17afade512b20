#include "local_wall_time.h"

#include <algorithm>

namespace kestrova {
namespace {

constexpr long long DAY_S = 86400;

// The wall-clock fields as seconds, counted as if they were UTC.
long long wall_seconds(const std::tm& fields) {
    const LocalDate date{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
    return days_from_civil(date) * DAY_S + fields.tm_hour * 3600LL + fields.tm_min * 60LL +
           fields.tm_sec;
}

// How far the wall clock is ahead of UTC at `moment`.
std::optional<long long> offset_at(std::time_t moment, const LocalCalendar& calendar) {
    const std::optional<std::tm> fields = calendar(moment);
    if (!fields) return std::nullopt;
    return wall_seconds(*fields) - static_cast<long long>(moment);
}

bool shows(std::time_t moment, long long wall, const LocalCalendar& calendar) {
    const std::optional<std::tm> fields = calendar(moment);
    return fields && wall_seconds(*fields) == wall;
}

}  // namespace

// Howard Hinnant's days_from_civil and civil_from_days.
long long days_from_civil(const LocalDate& date) {
    const long long y = date.year - (date.month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = (date.month + 9) % 12;
    const long long doy = (153 * mp + 2) / 5 + date.day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalDate civil_from_days(long long days) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), month, day};
}

int weekday_of(const LocalDate& date) {
    const long long days = days_from_civil(date);
    return static_cast<int>(((days + 3) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
}

std::optional<std::time_t> moment_of_wall_time(const LocalDate& date, int minute,
                                               const LocalCalendar& calendar) {
    const long long wall = days_from_civil(date) * DAY_S + minute * 60LL;
    // The offsets a day either side: one transition at most lies between them.
    const auto before = offset_at(static_cast<std::time_t>(wall - DAY_S), calendar);
    const auto after = offset_at(static_cast<std::time_t>(wall + DAY_S), calendar);
    if (!before || !after) return std::nullopt;
    const auto first = static_cast<std::time_t>(wall - std::max(*before, *after));
    const auto second = static_cast<std::time_t>(wall - std::min(*before, *after));
    if (shows(first, wall, calendar)) return first;
    if (shows(second, wall, calendar)) return second;
    // Skipped by a jump forward: read with the offset before the jump, it lands past it.
    return static_cast<std::time_t>(wall - *before);
}

std::optional<LocalDate> local_date_of(std::time_t moment, const LocalCalendar& calendar) {
    const std::optional<std::tm> fields = calendar(moment);
    if (!fields) return std::nullopt;
    return LocalDate{fields->tm_year + 1900, fields->tm_mon + 1, fields->tm_mday};
}

}  // namespace kestrova
