#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kestrova::cli {

// The status record as a few lines for a person.
std::string status_lines(const nlohmann::ordered_json& status);

// The schedules route's answer, one line per schedule: id, when, macro, runs, next start.
std::string schedule_lines(const nlohmann::ordered_json& answer);

// A playback's end ("stopped", "gave_way", ...) in words.
std::string end_description(const std::string& end);

}  // namespace kestrova::cli
