#pragma once

#include <string_view>

namespace kestrova {

// True when `latest` is a greater version than `current`. Versions are whole numbers
// separated by "." ("1.1.1"); they are compared piece by piece from the left, the first
// differing piece decides, and a version that is the other plus more pieces is greater.
// Throws std::invalid_argument when a piece is not a whole number.
bool is_newer_version(std::string_view latest, std::string_view current);

}  // namespace kestrova
