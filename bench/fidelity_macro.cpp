#include "fidelity_macro.h"

#include <algorithm>

namespace kestrova::bench {

EventList fidelity_events() {
    EventList events;
    for (int i = 0; i < MOVES; ++i)
        events.push_back({{"type", "move"},
                          {"x", i % 2 == 0 ? LEFT_X : RIGHT_X},
                          {"y", Y},
                          {"timestamp", i * GAP_S}});
    return events;
}

IterationFigures iteration_figures(const std::vector<unsigned long>& times_ms) {
    // Inside an iteration the longest pause between updates is one gap less a path (about
    // 32 ms); between iterations the worker pauses 100 to 300 ms.
    constexpr unsigned long SPLIT_MS = 75;
    IterationFigures result;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= times_ms.size(); ++i) {
        if (i < times_ms.size() && times_ms[i] - times_ms[i - 1] <= SPLIT_MS) continue;
        const std::size_t count = i - begin;
        if (count == static_cast<std::size_t>(UPDATES_PER_ITERATION))
            result.figures.push_back(static_cast<double>(times_ms[i - 1] - times_ms[begin]) /
                                     1000.0 / IDEAL_S);
        else
            ++result.incomplete;
        begin = i;
    }
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace kestrova::bench
