#include "next_start.h"

#include <algorithm>
#include <vector>

namespace kestrova {
namespace {

constexpr int DAY_MINUTES = 1440;
// A weekly schedule starts within 8 days; a start further on is none.
constexpr long long DAYS_AHEAD = 8;
// Counting stops after this many days (ten years).
constexpr long long MAX_COUNTED_DAYS = 3660;

// The wall-clock minutes (past the day's midnight) at which the schedule starts on a day, in
// order. An "every" window that runs past midnight belongs to the day it began on.
std::vector<int> start_minutes_on(const Schedule& schedule, const LocalDate& day) {
    std::vector<int> minutes;
    switch (schedule.kind) {
        case Schedule::Kind::once:
            if (day == schedule.date) minutes.push_back(schedule.minute_of_day);
            break;
        case Schedule::Kind::daily:
            if (schedule.days & (1u << weekday_of(day))) minutes.push_back(schedule.minute_of_day);
            break;
        case Schedule::Kind::every: {
            if (schedule.every_minutes < 1) break;
            const int start = std::max(schedule.from_minute, 0);
            // Without an end the window closes at midnight, where the next day's begins; with
            // one, the last start may fall on it.
            int end = DAY_MINUTES - 1;
            if (schedule.to_minute >= 0)
                end = schedule.to_minute > start ? schedule.to_minute : schedule.to_minute + DAY_MINUTES;
            for (int minute = start; minute <= end; minute += schedule.every_minutes)
                minutes.push_back(minute);
            break;
        }
    }
    return minutes;
}

// The first of the day's starts later than `after`, by bisection (starts grow in time).
std::optional<std::time_t> first_after(const LocalDate& day, const std::vector<int>& minutes,
                                       std::time_t after, const LocalCalendar& calendar,
                                       std::size_t& index) {
    std::size_t low = 0;
    std::size_t high = minutes.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const auto moment = moment_of_wall_time(day, minutes[middle], calendar);
        if (moment && *moment > after)
            high = middle;
        else
            low = middle + 1;
    }
    index = low;
    if (low == minutes.size()) return std::nullopt;
    return moment_of_wall_time(day, minutes[low], calendar);
}

// How many different moments the starts [from, to) of a day are: on the day the clock jumps
// forward a skipped time lands on a real one, and the two are one start.
std::int64_t distinct_starts(const LocalDate& day, const std::vector<int>& minutes,
                             std::size_t from, std::size_t to, const LocalCalendar& calendar) {
    const auto midnight = moment_of_wall_time(day, 0, calendar);
    const auto next_midnight = moment_of_wall_time(day, DAY_MINUTES * 2, calendar);
    if (midnight && next_midnight && *next_midnight - *midnight == 2 * 86400)
        return static_cast<std::int64_t>(to - from);
    std::int64_t count = 0;
    std::optional<std::time_t> previous;
    for (std::size_t i = from; i < to; ++i) {
        const auto moment = moment_of_wall_time(day, minutes[i], calendar);
        if (moment && moment != previous) ++count;
        previous = moment;
    }
    return count;
}

}  // namespace

std::optional<std::time_t> next_start(const Schedule& schedule, std::time_t after,
                                      const LocalCalendar& calendar) {
    if (!schedule.enabled) return std::nullopt;
    const std::optional<LocalDate> today = local_date_of(after, calendar);
    if (!today) return std::nullopt;
    const long long first_day = days_from_civil(*today) - 1;  // a window begun yesterday
    for (long long day = first_day; day <= first_day + DAYS_AHEAD + 1; ++day) {
        const LocalDate date = civil_from_days(day);
        const std::vector<int> minutes = start_minutes_on(schedule, date);
        std::size_t index = 0;
        if (const auto start = first_after(date, minutes, after, calendar, index))
            return start;
    }
    return std::nullopt;
}

std::int64_t count_starts(const Schedule& schedule, std::time_t after, std::time_t until,
                          const LocalCalendar& calendar, std::int64_t limit) {
    if (!schedule.enabled || until <= after) return 0;
    const std::optional<LocalDate> first = local_date_of(after, calendar);
    const std::optional<LocalDate> last = local_date_of(until, calendar);
    if (!first || !last) return 0;
    const long long last_day = days_from_civil(*last);
    const long long first_day = std::max(days_from_civil(*first) - 1, last_day - MAX_COUNTED_DAYS);
    std::int64_t count = 0;
    for (long long day = first_day; day <= last_day && count < limit; ++day) {
        const LocalDate date = civil_from_days(day);
        const std::vector<int> minutes = start_minutes_on(schedule, date);
        std::size_t from_index = 0;
        std::size_t to_index = 0;
        first_after(date, minutes, after, calendar, from_index);
        first_after(date, minutes, until, calendar, to_index);
        if (to_index > from_index)
            count += distinct_starts(date, minutes, from_index, to_index, calendar);
    }
    return std::min(count, limit);
}

}  // namespace kestrova
