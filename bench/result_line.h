#pragma once

#include <cstdio>
#include <string>

namespace kestrova::bench {

// One row of bench/run's table, on a line of its own:
//   RESULT|benchmark|figure|baseline|ratio|target|PASS or FAIL
// The ratio is the figure against the baseline measured in the same run, or "-" where the
// figure stands against an absolute target.
inline void print_result(const std::string& benchmark, const std::string& figure,
                         const std::string& baseline, const std::string& ratio,
                         const std::string& target, bool pass) {
    std::printf("RESULT|%s|%s|%s|%s|%s|%s\n", benchmark.c_str(), figure.c_str(), baseline.c_str(),
                ratio.c_str(), target.c_str(), pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}

inline std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace kestrova::bench
