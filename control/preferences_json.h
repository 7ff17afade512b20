#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/preferences.h"

namespace kestrova {

// The preferences as the API answers them and the file holds them: every key, always in the
// same order.
nlohmann::ordered_json preferences_json(const Preferences& preferences);

// Applies a change (any subset of the keys) onto `preferences`. Every member must be a known
// key with a value of its kind: true or false, or a whole number in range. On the first that
// is not, returns the refusal naming its key and leaves `preferences` as it was.
std::optional<std::string> apply_preferences_change(const nlohmann::ordered_json& change,
                                                    Preferences& preferences);

// The preferences a file's JSON holds: of an object, each known key whose value is of its
// kind; everything else (other keys, bad values, not an object) keeps its default.
Preferences preferences_from_file_json(const nlohmann::ordered_json& parsed);

}  // namespace kestrova
