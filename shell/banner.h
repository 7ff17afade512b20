#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova {

// The start-up banner, one entry per console line, showing the bindings as stored and the
// page's address.
std::vector<std::string> banner_lines(const nlohmann::ordered_json& keybinds,
                                      const std::string& page_url);

}  // namespace kestrova
