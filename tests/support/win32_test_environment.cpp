#include <cstdlib>
#include <ctime>

#include "test_environment.h"

namespace kestrova::testing {

void set_environment(const char* name, const std::optional<std::string>& value) {
    // An empty value removes the variable.
    ::_putenv_s(name, value ? value->c_str() : "");
}

void reload_time_zone() { ::_tzset(); }

std::optional<int> thread_count() { return std::nullopt; }

}  // namespace kestrova::testing
