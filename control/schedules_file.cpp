#include "schedules_file.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "library/json_file.h"
#include "library/schedule_json.h"
#include "library/whole_number.h"
#include "newest_state_file.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

NewestStateFile& schedules_file() {
    static NewestStateFile instance;
    return instance;
}

Json file_json(const StoredSchedules& stored) {
    Json entries = Json::array();
    for (const Schedule& schedule : stored.schedules) {
        Json entry = schedule_json(schedule);
        entry["counted_from"] = schedule.counted_from;
        entries.push_back(entry);
    }
    return {{"next_id", stored.next_id}, {"schedules", entries}};
}

}  // namespace

std::filesystem::path schedules_file_path() {
    return app_paths().USER_DATA_DIR / "schedules.json";
}

StoredSchedules load_schedules(std::time_t now, const LocalCalendar& calendar) {
    StoredSchedules stored;
    try {
        const Json file = parse_json_text(read_whole_file(schedules_file_path()));
        if (!file.is_object() || !file.contains("schedules") || !file["schedules"].is_array())
            return {};
        std::set<std::int64_t> ids;
        for (const Json& entry : file["schedules"]) {
            if (!entry.is_object() || !entry.contains("id")) continue;
            const auto id = whole_number_in(entry["id"], 1, INT64_MAX / 2);
            if (!id || ids.contains(*id)) continue;
            Json fields = entry;
            fields.erase("counted_from");
            const std::optional<std::string> at =
                entry.contains("at") && entry["at"].is_string()
                    ? std::optional<std::string>(entry["at"].get<std::string>())
                    : std::nullopt;
            ScheduleReading reading = schedule_from_json(fields, now, calendar, at);
            if (!reading.schedule) continue;
            Schedule schedule = *reading.schedule;
            schedule.id = *id;
            const auto counted = entry.find("counted_from");
            schedule.counted_from = counted != entry.end() && counted->is_number()
                                        ? counted->get<double>()
                                        : static_cast<double>(now);
            ids.insert(*id);
            stored.schedules.push_back(schedule);
        }
        stored.next_id = ids.empty() ? 1 : *ids.rbegin() + 1;
        if (const auto next = file.find("next_id"); next != file.end())
            if (const auto given = whole_number_in(*next, 1, INT64_MAX / 2))
                stored.next_id = std::max(stored.next_id, *given);
    } catch (...) {
        return {};
    }
    return stored;
}

void note_schedules_change() {
    schedules_file().note_change();
}

void write_newest_schedules() {
    schedules_file().write_newest(
        [](const AppState& state) { return StoredSchedules{state.schedules, state.next_schedule_id}; },
        [](const StoredSchedules& newest) {
            write_file_atomically(schedules_file_path(), to_file_layout(file_json(newest)));
        });
}

}  // namespace kestrova
