#include "schedule_json.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "whole_number.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t MAX_RUNS = 1000000;
constexpr std::array<const char*, 7> DAY_NAMES = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 6> COMMON_FIELDS = {"macro", "enabled", "runs",
                                                           "kind",  "id",      "next"};

std::string field_name(std::string_view field) {
    return "'" + std::string(field) + "'";
}

// "HH:MM" as minutes past midnight.
std::optional<int> minute_from_text(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    int hour = 0;
    int minute = 0;
    char end = 0;
    if (text.size() != 5 || text[2] != ':' ||
        std::sscanf(text.c_str(), "%2d:%2d%c", &hour, &minute, &end) != 2)
        return std::nullopt;
    for (const int at : {0, 1, 3, 4})
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
    if (hour > 23 || minute > 59) return std::nullopt;
    return hour * 60 + minute;
}

std::string minute_text(int minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", (minute / 60) % 100, minute % 60);
    return text;
}

int days_in_month(int year, int month) {
    const LocalDate next = month == 12 ? LocalDate{year + 1, 1, 1} : LocalDate{year, month + 1, 1};
    return static_cast<int>(days_from_civil(next) - days_from_civil({year, month, 1}));
}

// "YYYY-MM-DDTHH:MM".
bool read_date_time(const Json& value, LocalDate& date, int& minute) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != 'T') return false;
    for (const int at : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[at] < '0' || text[at] > '9') return false;
    date = {std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
            std::stoi(text.substr(8, 2))};
    const std::optional<int> time = minute_from_text(Json(text.substr(11)));
    if (!time || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > days_in_month(date.year, date.month))
        return false;
    minute = *time;
    return true;
}

std::optional<unsigned> read_days(const Json& value) {
    if (!value.is_array() || value.empty()) return std::nullopt;
    unsigned days = 0;
    for (const Json& day : value) {
        if (!day.is_string()) return std::nullopt;
        bool known = false;
        for (std::size_t i = 0; i < DAY_NAMES.size(); ++i) {
            if (day.get_ref<const std::string&>() != DAY_NAMES[i]) continue;
            days |= 1u << i;
            known = true;
        }
        if (!known) return std::nullopt;
    }
    return days;
}

// The fields of each kind besides the common ones.
std::array<std::string_view, 3> kind_fields(Schedule::Kind kind) {
    switch (kind) {
        case Schedule::Kind::once:
            return {"at", "", ""};
        case Schedule::Kind::daily:
            return {"time", "days", ""};
        case Schedule::Kind::every:
            break;
    }
    return {"minutes", "from", "to"};
}

const char* kind_name(Schedule::Kind kind) {
    switch (kind) {
        case Schedule::Kind::once:
            return "once";
        case Schedule::Kind::daily:
            return "daily";
        case Schedule::Kind::every:
            break;
    }
    return "every";
}

}  // namespace

std::string once_text(const Schedule& schedule) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT", schedule.date.year % 10000,
                  schedule.date.month % 100, schedule.date.day % 100);
    return text + minute_text(schedule.minute_of_day);
}

ScheduleReading schedule_from_json(const Json& given, std::time_t now,
                                   const LocalCalendar& calendar,
                                   const std::optional<std::string>& kept_at) {
    const auto refuse = [](std::string why) { return ScheduleReading{std::nullopt, std::move(why)}; };
    if (!given.is_object()) return refuse("'schedule' must be an object");
    Schedule schedule;

    const auto kind = given.find("kind");
    if (kind == given.end()) return refuse("'kind' is missing: once, daily or every");
    if (*kind == "once")
        schedule.kind = Schedule::Kind::once;
    else if (*kind == "daily")
        schedule.kind = Schedule::Kind::daily;
    else if (*kind == "every")
        schedule.kind = Schedule::Kind::every;
    else
        return refuse("'kind' must be once, daily or every");

    const auto fields = kind_fields(schedule.kind);
    for (const auto& item : given.items()) {
        const std::string& key = item.key();
        const bool common = std::find(COMMON_FIELDS.begin(), COMMON_FIELDS.end(), key) !=
                                COMMON_FIELDS.end() ||
                            key == "macro_missing";
        const bool own = !key.empty() && std::find(fields.begin(), fields.end(), key) != fields.end();
        if (!common && !own)
            return refuse(field_name(key) + " is not a field of a " + kind_name(schedule.kind) +
                          " schedule");
    }

    const auto macro = given.find("macro");
    if (macro == given.end() || !macro->is_string() || macro->get_ref<const std::string&>().empty())
        return refuse("'macro' must name a saved macro");
    schedule.macro = macro->get<std::string>();
    if (const auto enabled = given.find("enabled"); enabled != given.end()) {
        if (!enabled->is_boolean()) return refuse("'enabled' must be true or false");
        schedule.enabled = enabled->get<bool>();
    }
    if (const auto runs = given.find("runs"); runs != given.end()) {
        const auto number = whole_number_in(*runs, 1, MAX_RUNS);
        if (!number) return refuse("'runs' must be a whole number from 1 to 1000000");
        schedule.runs = *number;
    }

    switch (schedule.kind) {
        case Schedule::Kind::once: {
            const auto at = given.find("at");
            if (at == given.end() || !read_date_time(*at, schedule.date, schedule.minute_of_day))
                return refuse("'at' must be a date and time as YYYY-MM-DDTHH:MM");
            const auto moment = moment_of_wall_time(schedule.date, schedule.minute_of_day, calendar);
            if ((!moment || *moment <= now) && (!kept_at || *kept_at != once_text(schedule)))
                return refuse("'at' is in the past");
            break;
        }
        case Schedule::Kind::daily: {
            const auto time = given.find("time");
            const std::optional<int> minute =
                time == given.end() ? std::nullopt : minute_from_text(*time);
            if (!minute) return refuse("'time' must be a time as HH:MM");
            schedule.minute_of_day = *minute;
            const auto days = given.find("days");
            if (days == given.end()) {
                schedule.days = 0x7f;
            } else {
                const std::optional<unsigned> read = read_days(*days);
                if (!read) return refuse("'days' must list days from mon, tue, wed, thu, fri, sat, sun");
                schedule.days = *read;
            }
            break;
        }
        case Schedule::Kind::every: {
            const auto minutes = given.find("minutes");
            const auto number =
                minutes == given.end() ? std::nullopt : whole_number_in(*minutes, 1, 1440);
            if (!number) return refuse("'minutes' must be a whole number from 1 to 1440");
            schedule.every_minutes = static_cast<int>(*number);
            for (const char* bound : {"from", "to"}) {
                const auto value = given.find(bound);
                if (value == given.end() || value->is_null()) continue;
                const std::optional<int> minute = minute_from_text(*value);
                if (!minute) return refuse(field_name(bound) + " must be a time as HH:MM");
                (std::string_view(bound) == "from" ? schedule.from_minute : schedule.to_minute) =
                    *minute;
            }
            if (schedule.to_minute >= 0 && schedule.to_minute == std::max(schedule.from_minute, 0))
                return refuse("'to' must differ from 'from'");
            break;
        }
    }
    return {schedule, {}};
}

Json schedule_json(const Schedule& schedule) {
    Json json = {{"id", schedule.id},
                 {"macro", schedule.macro},
                 {"enabled", schedule.enabled},
                 {"runs", schedule.runs},
                 {"kind", kind_name(schedule.kind)}};
    switch (schedule.kind) {
        case Schedule::Kind::once:
            json["at"] = once_text(schedule);
            break;
        case Schedule::Kind::daily: {
            Json days = Json::array();
            for (std::size_t i = 0; i < DAY_NAMES.size(); ++i)
                if (schedule.days & (1u << i)) days.push_back(DAY_NAMES[i]);
            json["time"] = minute_text(schedule.minute_of_day);
            json["days"] = days;
            break;
        }
        case Schedule::Kind::every:
            json["minutes"] = schedule.every_minutes;
            if (schedule.from_minute >= 0) json["from"] = minute_text(schedule.from_minute);
            if (schedule.to_minute >= 0) json["to"] = minute_text(schedule.to_minute);
            break;
    }
    return json;
}

}  // namespace kestrova
