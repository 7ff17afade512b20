#include "schedule_arguments.h"

#include <optional>

namespace kestrova::cli {
namespace {

using Json = nlohmann::ordered_json;

// A number written on the command line, as JSON; nullopt when it is none.
std::optional<Json> number_from(const std::string& text) {
    try {
        Json value = Json::parse(text);
        if (value.is_number()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Json day_list(const std::string& text) {
    Json days = Json::array();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        days.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return days;
        start = comma + 1;
    }
}

}  // namespace

ScheduleRequest schedule_from_arguments(const std::vector<std::string>& arguments) {
    ScheduleRequest request;
    Json& schedule = request.schedule;
    schedule = Json::object();
    std::optional<std::string> kind;
    const auto fail = [&request](std::string problem) {
        request.problem = std::move(problem);
        return request;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--disabled") {
            schedule["enabled"] = false;
            continue;
        }
        if (argument.rfind("--", 0) != 0) {
            if (schedule.contains("macro")) return fail("unexpected '" + argument + "'");
            schedule["macro"] = argument;
            continue;
        }
        if (i + 1 == arguments.size()) return fail(argument + " needs a value");
        const std::string& value = arguments[++i];
        const auto set_kind = [&kind](const char* name) {
            const bool first = !kind;
            kind = name;
            return first;
        };
        if (argument == "--at" || argument == "--daily" || argument == "--every") {
            if (!set_kind(argument.c_str() + 2))
                return fail("give one of --at, --daily and --every");
        }
        if (argument == "--at") {
            schedule["at"] = value;
        } else if (argument == "--daily") {
            schedule["time"] = value;
        } else if (argument == "--days") {
            schedule["days"] = day_list(value);
        } else if (argument == "--every" || argument == "--runs") {
            const std::optional<Json> number = number_from(value);
            if (!number) return fail(argument + " needs a whole number");
            schedule[argument == "--every" ? "minutes" : "runs"] = *number;
        } else if (argument == "--from" || argument == "--to") {
            schedule[argument.substr(2)] = value;
        } else {
            return fail("unknown option '" + argument + "'");
        }
    }
    if (!schedule.contains("macro")) return fail("schedule add needs the name of a saved macro");
    if (!kind) return fail("schedule add needs --at, --daily or --every");
    schedule["kind"] = *kind == "at" ? "once" : *kind;
    if (*kind == "daily" && !schedule.contains("days"))
        schedule["days"] = Json::array({"mon", "tue", "wed", "thu", "fri", "sat", "sun"});
    return request;
}

}  // namespace kestrova::cli
