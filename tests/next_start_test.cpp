// When schedules start, in local wall-clock time: weekdays, daily windows, windows past
// midnight, the days the clocks change in Berlin and New York, and counting missed starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "control/scheduler.h"
#include "engine/next_start.h"
#include "macro_test_support.h"

namespace kestrova {
namespace {

// "2026-03-27T09:00:00Z" as seconds since the epoch.
std::time_t utc(const std::string& text) {
    const LocalDate date{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                         std::stoi(text.substr(8, 2))};
    return static_cast<std::time_t>(days_from_civil(date) * 86400 +
                                    std::stoi(text.substr(11, 2)) * 3600 +
                                    std::stoi(text.substr(14, 2)) * 60 +
                                    std::stoi(text.substr(17, 2)));
}

std::string utc_text(std::optional<std::time_t> moment) {
    if (!moment) return "none";
    const long long seconds = static_cast<long long>(*moment);
    const long long day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const LocalDate date = civil_from_days(day);
    const long long rest = seconds - day * 86400;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02lld:%02lld:%02lldZ", date.year, date.month,
                  date.day, rest / 3600, rest / 60 % 60, rest % 60);
    return text;
}

Schedule daily(int hour, int minute, unsigned days = 0x7f) {
    Schedule schedule;
    schedule.kind = Schedule::Kind::daily;
    schedule.minute_of_day = hour * 60 + minute;
    schedule.days = days;
    return schedule;
}

constexpr unsigned WEEKDAYS = 0x1f;

Schedule every(int minutes, int from = -1, int to = -1) {
    Schedule schedule;
    schedule.kind = Schedule::Kind::every;
    schedule.every_minutes = minutes;
    schedule.from_minute = from;
    schedule.to_minute = to;
    return schedule;
}

Schedule once(LocalDate date, int hour, int minute) {
    Schedule schedule;
    schedule.kind = Schedule::Kind::once;
    schedule.date = date;
    schedule.minute_of_day = hour * 60 + minute;
    return schedule;
}

Schedule off(Schedule schedule) {
    schedule.enabled = false;
    return schedule;
}

struct NextCase {
    const char* name;
    const char* zone;
    Schedule schedule;
    const char* after;  // UTC
    const char* next;   // UTC, or "none"
};

class NextStart : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextStart, IsTheFirstStartAfter) {
    const NextCase& c = GetParam();
    testing::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(utc_text(next_start(c.schedule, utc(c.after), system_calendar())), c.next);
}

// 2026-03-27 is a Friday. Berlin goes to summer time on 2026-03-29 at 02:00 (to 03:00) and
// back on 2026-10-25 at 03:00 (to 02:00); New York on 2026-03-08 and 2026-11-01 at 02:00.
INSTANTIATE_TEST_SUITE_P(
    Table, NextStart,
    ::testing::Values(
        NextCase{"weekdays_friday_evening_gives_monday", "UTC", daily(9, 0, WEEKDAYS),
                 "2026-03-27T18:00:00Z", "2026-03-30T09:00:00Z"},
        NextCase{"weekdays_friday_morning_gives_today", "UTC", daily(9, 0, WEEKDAYS),
                 "2026-03-27T08:59:59Z", "2026-03-27T09:00:00Z"},
        NextCase{"a_start_at_the_moment_itself_is_past", "UTC", daily(9, 0),
                 "2026-03-27T09:00:00Z", "2026-03-28T09:00:00Z"},
        NextCase{"sunday_only", "UTC", daily(7, 30, 1u << 6), "2026-03-23T00:00:00Z",
                 "2026-03-29T07:30:00Z"},
        NextCase{"local_time_not_utc", "Europe/Berlin", daily(9, 0), "2026-03-27T09:00:00Z",
                 "2026-03-28T08:00:00Z"},
        NextCase{"every_minute", "UTC", every(1), "2026-03-27T12:00:30Z",
                 "2026-03-27T12:01:00Z"},
        NextCase{"every_seven_starts_again_at_midnight", "UTC", every(7),
                 "2026-03-27T23:56:00Z", "2026-03-28T00:00:00Z"},
        NextCase{"window_inside", "UTC", every(15, 9 * 60, 10 * 60), "2026-03-27T09:50:00Z",
                 "2026-03-27T10:00:00Z"},
        NextCase{"window_end_is_its_last_start", "UTC", every(15, 9 * 60, 10 * 60),
                 "2026-03-27T10:00:00Z", "2026-03-28T09:00:00Z"},
        NextCase{"window_before_it_opens", "UTC", every(20, 9 * 60 + 10, 17 * 60),
                 "2026-03-27T03:00:00Z", "2026-03-27T09:10:00Z"},
        NextCase{"window_past_midnight_after_midnight", "UTC", every(60, 22 * 60, 2 * 60),
                 "2026-03-27T01:30:00Z", "2026-03-27T02:00:00Z"},
        NextCase{"window_past_midnight_closed", "UTC", every(60, 22 * 60, 2 * 60),
                 "2026-03-27T02:00:00Z", "2026-03-27T22:00:00Z"},
        NextCase{"window_with_only_an_end", "UTC", every(30, -1, 1 * 60), "2026-03-27T01:00:00Z",
                 "2026-03-28T00:00:00Z"},
        NextCase{"once_ahead", "UTC", once({2026, 4, 1}, 8, 15), "2026-03-27T00:00:00Z",
                 "2026-04-01T08:15:00Z"},
        NextCase{"once_passed", "UTC", once({2026, 3, 1}, 8, 15), "2026-03-27T00:00:00Z",
                 "none"},
        NextCase{"switched_off", "UTC", off(daily(9, 0)), "2026-03-27T00:00:00Z", "none"},
        NextCase{"no_day_chosen", "UTC", daily(9, 0, 0), "2026-03-27T00:00:00Z", "none"},
        // Berlin, spring: 09:00 stays 09:00 on the wall, one hour earlier in UTC.
        NextCase{"berlin_nine_before_the_change", "Europe/Berlin", daily(9, 0),
                 "2026-03-28T08:00:00Z", "2026-03-29T07:00:00Z"},
        // 02:30 never shows on 29 March: the start moves on by the jump, to 03:30 CEST.
        NextCase{"berlin_skipped_time_moves_on", "Europe/Berlin", daily(2, 30),
                 "2026-03-28T12:00:00Z", "2026-03-29T01:30:00Z"},
        NextCase{"berlin_every_half_hour_across_the_jump", "Europe/Berlin", every(30),
                 "2026-03-29T00:45:00Z", "2026-03-29T01:00:00Z"},
        // Autumn: 02:30 shows twice; the first one (CEST) starts, the second does not.
        NextCase{"berlin_repeated_time_first_occurrence", "Europe/Berlin", daily(2, 30),
                 "2026-10-24T12:00:00Z", "2026-10-25T00:30:00Z"},
        NextCase{"berlin_repeated_time_not_twice", "Europe/Berlin", daily(2, 30),
                 "2026-10-25T00:30:00Z", "2026-10-26T01:30:00Z"},
        NextCase{"new_york_skipped_hour", "America/New_York", every(30),
                 "2026-03-08T06:45:00Z", "2026-03-08T07:00:00Z"},
        NextCase{"new_york_daily_after_spring", "America/New_York", daily(9, 0),
                 "2026-03-07T14:00:00Z", "2026-03-08T13:00:00Z"},
        NextCase{"new_york_repeated_hour_is_not_played_twice", "America/New_York", every(30),
                 "2026-11-01T05:45:00Z", "2026-11-01T07:00:00Z"},
        NextCase{"new_york_daily_after_autumn", "America/New_York", daily(9, 0),
                 "2026-10-31T13:00:00Z", "2026-11-01T14:00:00Z"}),
    [](const auto& row) { return std::string(row.param.name); });

struct CountCase {
    const char* name;
    const char* zone;
    Schedule schedule;
    const char* after;
    const char* until;
    std::int64_t starts;
};

class CountStarts : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountStarts, CountsEachStartOnce) {
    const CountCase& c = GetParam();
    testing::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(count_starts(c.schedule, utc(c.after), utc(c.until), system_calendar()), c.starts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountStarts,
    ::testing::Values(
        CountCase{"an_hour_of_every_minute", "UTC", every(1), "2026-03-27T12:00:00Z",
                  "2026-03-27T13:00:00Z", 60},
        CountCase{"a_week_of_weekdays", "UTC", daily(9, 0, WEEKDAYS), "2026-03-27T10:00:00Z",
                  "2026-04-03T10:00:00Z", 5},
        CountCase{"the_end_counts_the_start_counts_not", "UTC", daily(9, 0),
                  "2026-03-27T09:00:00Z", "2026-03-28T09:00:00Z", 1},
        CountCase{"window_days", "UTC", every(60, 9 * 60, 12 * 60), "2026-03-27T00:00:00Z",
                  "2026-03-29T00:00:00Z", 8},
        CountCase{"berlin_short_night", "Europe/Berlin", every(60), "2026-03-28T23:00:00Z",
                  "2026-03-29T05:00:00Z", 6},
        CountCase{"berlin_long_night_plays_the_repeated_hour_once", "Europe/Berlin", every(60),
                  "2026-10-24T22:00:00Z", "2026-10-25T05:00:00Z", 6},
        CountCase{"nothing_when_off", "UTC", off(every(1)), "2026-03-27T12:00:00Z",
                  "2026-03-27T13:00:00Z", 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CountStartsLimit, StopsAtTheLimit) {
    testing::ScopedTimeZone zone("UTC");
    EXPECT_EQ(count_starts(every(1), utc("2026-01-01T00:00:00Z"), utc("2026-03-01T00:00:00Z"),
                           system_calendar(), 1000),
              1000);
}

}  // namespace
}  // namespace kestrova
