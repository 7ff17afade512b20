#include "status_text.h"

namespace kestrova::cli {
namespace {

using Json = nlohmann::ordered_json;

std::string yes_no(const Json& value) {
    return value == true ? "yes" : "no";
}

std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string days_text(const Json& days) {
    std::string text;
    if (!days.is_array()) return text;
    for (const Json& day : days) text += (text.empty() ? "" : ",") + text_of(day);
    return text;
}

std::string when_text(const Json& schedule) {
    const std::string kind = schedule.value("kind", std::string());
    if (kind == "once") return "once at " + text_of(schedule.value("at", Json()));
    if (kind == "daily")
        return "daily at " + text_of(schedule.value("time", Json())) + " on " +
               days_text(schedule.value("days", Json()));
    std::string text = "every " + text_of(schedule.value("minutes", Json())) + " min";
    if (schedule.contains("from")) text += " from " + text_of(schedule["from"]);
    if (schedule.contains("to")) text += " to " + text_of(schedule["to"]);
    return text;
}

}  // namespace

std::string status_lines(const Json& status) {
    std::string lines;
    lines += "recording: " + yes_no(status.value("recording", Json(false))) + "\n";
    lines += "playing: " + yes_no(status.value("playing", Json(false)));
    if (status.value("playing", false) == true)
        lines += " (run " + text_of(status.value("loop_count", Json(0))) + ")";
    lines += "\n";
    lines += "events: " + text_of(status.value("event_count", Json(0))) + "\n";
    lines += "loop: " + yes_no(status.value("loop_enabled", Json(false)));
    const Json last = status.value("last_playback", Json());
    lines += last.is_string() ? "\nlast playback: " + last.get<std::string>() : "";
    return lines;
}

std::string schedule_lines(const Json& answer) {
    const Json schedules = answer.value("schedules", Json::array());
    if (schedules.empty()) return "no schedules";
    std::string lines;
    for (const Json& schedule : schedules) {
        if (!lines.empty()) lines += "\n";
        lines += text_of(schedule.value("id", Json())) + "  " + when_text(schedule) + "  \"" +
                 text_of(schedule.value("macro", Json())) + "\"";
        if (schedule.value("runs", Json(1)) != 1)
            lines += " x" + text_of(schedule.value("runs", Json(1)));
        if (schedule.value("enabled", true) != true) lines += "  (off)";
        if (schedule.value("macro_missing", false) == true) lines += "  (macro missing)";
        const Json next = schedule.value("next", Json());
        lines += "  next: " + (next.is_string() ? next.get<std::string>() : std::string("none"));
    }
    return lines;
}

std::string end_description(const std::string& end) {
    if (end == "stopped") return "it was stopped";
    if (end == "gave_way") return "it gave way to the user, who moved the pointer";
    if (end == "wait_timed_out") return "a wait timed out";
    if (end == "failed") return "the pointer could not be driven";
    return end;
}

}  // namespace kestrova::cli
