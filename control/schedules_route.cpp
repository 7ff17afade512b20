#include "schedules_route.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "engine/app_state.h"
#include "library/schedule_json.h"
#include "library/whole_number.h"
#include "scheduler.h"
#include "schedules_file.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t MAX_SCHEDULES = 1000;

ApiAnswer schedule_failure(int status, const std::string& error) {
    return {status, {{"success", false}, {"error", error}}};
}

std::time_t current_second() {
    return static_cast<std::time_t>(std::floor(wall_clock_seconds()));
}

std::optional<std::int64_t> id_of(const Json& body) {
    const auto id = body.find("id");
    if (id == body.end()) return std::nullopt;
    return whole_number_in(*id, 1, INT64_MAX);
}

// A once's time as stored, so an update may keep a time that has passed.
std::optional<std::string> stored_at(std::int64_t id) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    for (const Schedule& schedule : state.schedules)
        if (schedule.id == id && schedule.kind == Schedule::Kind::once) return once_text(schedule);
    return std::nullopt;
}

// The change under the state lock; the refusal when the id names no schedule.
std::optional<std::string> apply(const std::string& action, std::optional<std::int64_t> id,
                                 std::optional<Schedule> schedule, std::time_t now) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    auto& list = state.schedules;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const Schedule& s) { return id && s.id == *id; });
    if (action == "add") {
        if (list.size() >= MAX_SCHEDULES)
            return "There are " + std::to_string(MAX_SCHEDULES) + " schedules already";
        schedule->id = state.next_schedule_id++;
        schedule->counted_from = static_cast<double>(now);
        list.push_back(*schedule);
    } else {
        if (found == list.end()) return "'id' names no schedule";
        if (action == "remove") {
            list.erase(found);
        } else {
            schedule->id = found->id;
            schedule->counted_from = static_cast<double>(now);
            *found = *schedule;
        }
    }
    note_schedules_change();
    return std::nullopt;
}

ApiAnswer change(const Json& body) {
    const auto action_field = body.find("action");
    const std::string action = action_field != body.end() && action_field->is_string()
                                   ? action_field->get<std::string>()
                                   : "";
    if (action != "add" && action != "update" && action != "remove")
        return schedule_failure(400, "'action' must be add, update or remove");
    const std::optional<std::int64_t> id = id_of(body);
    if (action != "add" && !id) return schedule_failure(400, "'id' must be a schedule's id");

    const std::time_t now = current_second();
    std::optional<Schedule> schedule;
    if (action != "remove") {
        const auto given = body.find("schedule");
        if (given == body.end()) return schedule_failure(400, "'schedule' is missing");
        const std::optional<std::string> kept = action == "update" ? stored_at(*id) : std::nullopt;
        ScheduleReading reading = schedule_from_json(*given, now, system_calendar(), kept);
        if (!reading.schedule) return schedule_failure(400, reading.refusal);
        schedule = std::move(reading.schedule);
    }
    if (const auto refusal = apply(action, id, std::move(schedule), now))
        return schedule_failure(400, *refusal);
    wake_scheduler();
    try {
        write_newest_schedules();
    } catch (const std::exception& error) {
        return schedule_failure(500, std::string("Cannot save the schedules: ") + error.what());
    }
    return {200, schedules_answer(now)};
}

}  // namespace

ApiAnswer schedules_route(std::string_view method, const Json& body) {
    if (method == "GET") return {200, schedules_answer(current_second())};
    return change(body);
}

}  // namespace kestrova
