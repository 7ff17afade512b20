#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// A date on the local calendar.
struct LocalDate {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    auto operator<=>(const LocalDate&) const = default;
};

// A saved macro played by itself at set local wall-clock times.
struct Schedule {
    enum class Kind { once, daily, every };

    std::int64_t id = 0;
    std::string macro;
    bool enabled = true;
    std::int64_t runs = 1;  // playback runs per start
    Kind kind = Kind::once;

    LocalDate date;         // once: the day
    int minute_of_day = 0;  // once and daily: the time, 0 to 1439
    unsigned days = 0;      // daily: bit 0 Monday ... bit 6 Sunday
    int every_minutes = 0;  // every: 1 to 1440
    int from_minute = -1;   // every: the daily window's start, -1 when none (midnight)
    int to_minute = -1;     // every: its end (the last start may fall on it), -1 when none

    // Wall-clock seconds up to which starts are done with: made, skipped or counted as missed.
    double counted_from = 0;
};

}  // namespace kestrova
