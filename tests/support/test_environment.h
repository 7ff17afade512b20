#pragma once

#include <optional>
#include <string>

// Changes to this test process's own environment, the same way on every system.
namespace kestrova::testing {

// Sets the variable, or removes it when `value` is nullopt.
void set_environment(const char* name, const std::optional<std::string>& value);

// Makes the C library read TZ again.
void reload_time_zone();

}  // namespace kestrova::testing
