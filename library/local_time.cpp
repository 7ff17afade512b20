#include "local_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/calendar.h"

namespace kestrova {
namespace {

struct LocalInstant {
    std::tm fields{};
    long long microseconds = 0;
};

LocalInstant to_local(double wall_s) {
    // Rounded to whole microseconds first, so a fraction that carries into the next
    // second also moves the seconds.
    const long long total_us = std::llround(wall_s * 1e6);
    long long seconds = total_us / 1000000;
    long long micros = total_us % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    LocalInstant instant;
    const std::time_t as_time = static_cast<std::time_t>(seconds);
    const std::optional<std::tm> fields = platform::local_calendar_time(as_time);
    if (!fields) throw std::runtime_error("time outside the local calendar");
    instant.fields = *fields;
    instant.microseconds = micros;
    return instant;
}

}  // namespace

std::string iso_local_time(double wall_s) {
    const LocalInstant instant = to_local(wall_s);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &instant.fields);
    std::string result = text;
    if (instant.microseconds != 0) {
        std::snprintf(text, sizeof text, ".%06lld", instant.microseconds);
        result += text;
    }
    return result;
}

std::string default_macro_name(double wall_s) {
    const LocalInstant instant = to_local(wall_s);
    char text[64];
    std::strftime(text, sizeof text, "macro_%Y%m%d_%H%M%S", &instant.fields);
    return text;
}

}  // namespace kestrova
