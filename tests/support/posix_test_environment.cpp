#include <dirent.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "test_environment.h"

namespace kestrova::testing {

void set_environment(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

void reload_time_zone() { ::tzset(); }

std::optional<int> thread_count() {
    DIR* tasks = opendir("/proc/self/task");
    // Unknown here would be a broken /proc: a count no wait can get below.
    if (tasks == nullptr) return std::numeric_limits<int>::max();
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

}  // namespace kestrova::testing
