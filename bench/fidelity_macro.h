#pragma once

#include <vector>

#include "engine/app_state.h"

namespace kestrova::bench {

// The fidelity macro: 100 moves of 200 px, 50 ms apart, replayed at the initial settings.
// Its figure is the time from the first to the last pointer update of one iteration, by
// the X server's clock, divided by the macro's own waits and path steps in between
// (1.000 is exact).
inline constexpr int MOVES = 100;
inline constexpr double GAP_S = 0.05;
inline constexpr int LEFT_X = 340, RIGHT_X = 540, Y = 400;
inline constexpr int UPDATES_PER_MOVE = 9;  // a 200 px move: steps 10, from its second point on
inline constexpr int UPDATES_PER_ITERATION = MOVES * UPDATES_PER_MOVE;
inline constexpr double STEP_S = 0.002;
// From the first update to the last: every gap but the first, and every path step but the
// one after the very last update.
inline constexpr double IDEAL_S = (MOVES - 1) * GAP_S + (UPDATES_PER_ITERATION - 1) * STEP_S;

EventList fidelity_events();

// The X server's timestamps (ms) of every pointer update seen while a looping playback of
// the fidelity macro ran, split into iterations at pauses longer than any wait inside one.
struct IterationFigures {
    std::vector<double> figures;  // one per complete iteration
    int incomplete = 0;           // runs of updates that are not one whole iteration
};
IterationFigures iteration_figures(const std::vector<unsigned long>& times_ms);

double median(std::vector<double> values);

}  // namespace kestrova::bench
