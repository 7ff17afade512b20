#include <cstdlib>
#include <ctime>

#include "test_environment.h"

namespace kestrova::testing {

void set_environment(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

void reload_time_zone() { ::tzset(); }

}  // namespace kestrova::testing
