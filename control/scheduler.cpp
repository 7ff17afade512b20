#include "scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/app_state.h"
#include "engine/console.h"
#include "engine/next_start.h"
#include "engine/playback.h"
#include "library/local_time.h"
#include "library/macro_files.h"
#include "library/schedule_json.h"
#include "platform/calendar.h"
#include "schedules_file.h"

namespace kestrova {
namespace {

// A start this late is still made; a later one counts as missed.
constexpr std::time_t ON_TIME_S = 30;
// The longest sleep: a clock change or a machine's sleep shows within this.
constexpr auto LONGEST_SLEEP = std::chrono::seconds(5);

struct Wake {
    std::mutex mutex;
    std::condition_variable signal;
    bool woken = false;
};

Wake& wake() {
    static Wake* const instance = new Wake;  // a detached thread waits on it until exit
    return *instance;
}

std::time_t now_second() {
    return static_cast<std::time_t>(std::floor(wall_clock_seconds()));
}

std::string schedule_name(const Schedule& schedule) {
    return "Schedule " + std::to_string(schedule.id) + " (\"" + schedule.macro + "\")";
}

bool macro_exists(const std::string& name) {
    std::error_code ignored;
    const auto path = macro_file_path(name);
    return path && std::filesystem::is_regular_file(*path, ignored);
}

// What the schedule must do in this pass.
struct Due {
    Schedule schedule;
    std::int64_t missed = 0;
    bool start_now = false;
};

void make_start(const Schedule& schedule) {
    std::string busy;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (state.recording)
            busy = "a recording is running";
        else if (state.playing)
            busy = "a playback is running";
    }
    if (!busy.empty()) {
        console_line(schedule_name(schedule) + ": start skipped, " + busy);
        return;
    }
    if (!macro_exists(schedule.macro)) {
        console_line(schedule_name(schedule) + ": start skipped, the macro no longer exists");
        return;
    }
    if (!load_macro(schedule.macro)) return;  // load_macro says why
    if (start_playback_thread(schedule.runs) == 0)
        console_line(schedule_name(schedule) + ": start skipped, a playback is running");
    else
        console_line(schedule_name(schedule) + ": playing");
}

void report_missed(const Due& due) {
    if (due.missed <= 0) return;
    const std::string count =
        due.missed == 1 ? "1 start was" : std::to_string(due.missed) + " starts were";
    console_line(schedule_name(due.schedule) + ": " + count +
                 " missed while Kestrova was not running or the computer slept; missed starts "
                 "are not made up");
}

void scheduler_loop() {
    for (;;) {
        std::optional<std::time_t> next;
        try {
            next = make_due_starts(now_second());
        } catch (...) {
            // A pass that failed is tried again at the next wake.
        }
        auto wait_time = std::chrono::duration_cast<std::chrono::milliseconds>(LONGEST_SLEEP);
        if (next) {
            const double until_next = static_cast<double>(*next) - wall_clock_seconds();
            if (until_next < 5.0)
                wait_time = std::chrono::milliseconds(std::max<long long>(
                    0, static_cast<long long>(std::ceil(until_next * 1000.0))));
        }
        std::unique_lock lock(wake().mutex);
        wake().signal.wait_for(lock, wait_time, [] { return wake().woken; });
        wake().woken = false;
    }
}

}  // namespace

const LocalCalendar& system_calendar() {
    static const LocalCalendar calendar = [](std::time_t moment) {
        return platform::local_calendar_time(moment);
    };
    return calendar;
}

std::optional<std::time_t> make_due_starts(std::time_t now) {
    std::vector<Schedule> schedules;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        schedules = state.schedules;
    }
    std::vector<Due> due;
    std::optional<std::time_t> next;
    for (const Schedule& schedule : schedules) {
        const auto counted = static_cast<std::time_t>(std::floor(schedule.counted_from));
        const std::int64_t starts = count_starts(schedule, counted, now, system_calendar());
        if (starts > 0) {
            const bool on_time = count_starts(schedule, std::max(counted, now - ON_TIME_S), now,
                                              system_calendar()) > 0;
            due.push_back({schedule, starts - (on_time ? 1 : 0), on_time});
        }
        const auto start = next_start(schedule, std::max(counted, now), system_calendar());
        if (start && (!next || *start < *next)) next = start;
    }
    if (due.empty()) return next;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        for (Schedule& stored : state.schedules)
            for (const Due& entry : due)
                if (stored.id == entry.schedule.id) stored.counted_from = static_cast<double>(now);
        note_schedules_change();
    }
    for (const Due& entry : due) {
        report_missed(entry);
        if (entry.start_now) make_start(entry.schedule);
    }
    try {
        write_newest_schedules();
    } catch (const std::exception& failure) {
        error_line(std::string("The schedules were not saved: ") + failure.what());
    }
    return next;
}

nlohmann::ordered_json schedules_answer(std::time_t now) {
    std::vector<Schedule> schedules;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        schedules = state.schedules;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Schedule& schedule : schedules) {
        nlohmann::ordered_json entry = schedule_json(schedule);
        const auto counted = static_cast<std::time_t>(std::floor(schedule.counted_from));
        const auto start = next_start(schedule, std::max(counted, now), system_calendar());
        entry["next"] = nullptr;
        if (start) entry["next"] = iso_local_time(static_cast<double>(*start));
        entry["macro_missing"] = !macro_exists(schedule.macro);
        list.push_back(entry);
    }
    return {{"schedules", list}};
}

void wake_scheduler() {
    {
        std::lock_guard lock(wake().mutex);
        wake().woken = true;
    }
    wake().signal.notify_all();
}

void start_scheduler_thread() {
    try {
        StoredSchedules stored = load_schedules(now_second(), system_calendar());
        {
            AppState& state = app_state();
            std::lock_guard lock(state.mutex);
            state.schedules = std::move(stored.schedules);
            state.next_schedule_id = stored.next_id;
        }
        std::thread([] {
            try {
                scheduler_loop();
            } catch (...) {
            }
        }).detach();
    } catch (...) {
        error_line("The schedules cannot run: no thread for them");
    }
}

}  // namespace kestrova
