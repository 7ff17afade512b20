#pragma once

#include <ctime>
#include <functional>
#include <optional>

#include "schedule.h"

// Local wall-clock times to moments and back, as a calendar on the wall does it, from the
// platform's local calendar alone (no time-zone rules of our own).
namespace kestrova {

// The local calendar fields of a moment (platform::local_calendar_time, or a test's).
using LocalCalendar = std::function<std::optional<std::tm>(std::time_t)>;

// Days since 1970-01-01 of a proleptic Gregorian date (the day may run past the month's end).
long long days_from_civil(const LocalDate& date);
LocalDate civil_from_days(long long days);
// 0 Monday ... 6 Sunday.
int weekday_of(const LocalDate& date);

// The moment the wall clock shows `date` plus `minute` minutes (past midnight; may exceed a
// day). A time that occurs twice (the clock was put back) is its first occurrence; a time
// that never occurs (the clock jumped forward over it) is moved on by the jump, so 02:30 on
// the day Berlin goes to summer time is 03:30. Nullopt when the calendar cannot tell.
std::optional<std::time_t> moment_of_wall_time(const LocalDate& date, int minute,
                                               const LocalCalendar& calendar);

// The local date a moment falls on.
std::optional<LocalDate> local_date_of(std::time_t moment, const LocalCalendar& calendar);

}  // namespace kestrova
