#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace kestrova {

// A JSON number with no fraction (5 and 5.0 alike) from `low` to `high`; nullopt for anything
// else, text included.
std::optional<std::int64_t> whole_number_in(const nlohmann::ordered_json& value, std::int64_t low,
                                            std::int64_t high);

}  // namespace kestrova
