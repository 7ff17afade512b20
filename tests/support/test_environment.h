#pragma once

#include <optional>
#include <string>

// This test process's own environment and threads, the same way on every system.
namespace kestrova::testing {

// Sets the variable, or removes it when `value` is nullopt.
void set_environment(const char* name, const std::optional<std::string>& value);

// Makes the C library read TZ again.
void reload_time_zone();

// How many threads this process runs now, where that tells whether the program's own
// threads have ended: not on Windows, where the system (and Wine) start and end pool
// threads of their own in every process.
std::optional<int> thread_count();

}  // namespace kestrova::testing
