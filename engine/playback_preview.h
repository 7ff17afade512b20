#pragma once

#include <cstddef>
#include <vector>

#include "motion.h"
#include "random_source.h"

// What playing the current macro would do to the pointer, worked out without moving it or
// sleeping: the playback engine's own walk over the events, on a pointer that only writes
// down where it is sent.
namespace kestrova {

struct PreviewLimits {
    int iterations = 3;
    // A longer macro is previewed from its first events only.
    std::size_t max_events = 5000;
    // All iterations together; the iteration that reaches it is cut there.
    std::size_t max_points = 30000;
};

struct PreviewTrace {
    std::vector<Point> path;         // every position the pointer is sent to, in order
    std::vector<Point> clicks;       // where each button press happens
    std::vector<Point> color_waits;  // the points colour waits look at (the recording only)
    double duration_s = 0;           // the waits of the iteration added up
};

struct PlaybackPreview {
    std::size_t event_count = 0;  // of the current macro
    std::size_t events_previewed = 0;
    bool cut_at_max_points = false;
    PreviewTrace recorded;  // the recorded moves and presses, as they were recorded
    std::vector<PreviewTrace> iterations;
};

// Previews `limits.iterations` loop iterations of the current macro with the current
// settings, drawing from `random` (not the playback worker's source). Iterations follow
// each other as in a looping playback: each starts where the previous one left the
// pointer; the first starts at the macro's first recorded point.
PlaybackPreview preview_playback(const PreviewLimits& limits, RandomSource& random);

}  // namespace kestrova
