#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace kestrova {

// A request value read as a real number: a JSON number, or text that reads as one
// (surrounding white space allowed). Anything else, and NaN, gives nullopt.
std::optional<double> read_request_number(const nlohmann::ordered_json& value);

// The settings request: every request key present, in the settings table's order, is
// clamped to its range and stored at once. A value that is not a number throws at its
// key; the keys before it stay applied.
void apply_settings_request(const nlohmann::ordered_json& request);

}  // namespace kestrova
