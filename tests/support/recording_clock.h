#pragma once

// The recorder keeps a move only when it arrives at least 50 ms after the last one it kept,
// by the time it arrives. Input injected "80 ms apart" by a test can still arrive closer on a
// loaded machine; waiting on the recorder's own clock cannot.
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/app_state.h"

namespace kestrova::testing {

// Waits until the recording clock stands more than `gap_s` past the last recorded event, so
// that a move injected now is kept however late the last one was delivered. Returns at
// once when nothing is recorded or no recording runs.
inline void wait_past_last_recorded_event(double gap_s = 0.06) {
    for (;;) {
        double last_s = 0;
        double start_s = 0;
        {
            AppState& state = app_state();
            std::lock_guard lock(state.mutex);
            if (!state.recording || !state.start_time || state.recorded_events->empty()) return;
            last_s = state.recorded_events->back()["timestamp"].get<double>();
            start_s = *state.start_time;
        }
        if (recording_clock_seconds() - start_s > last_s + gap_s) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace kestrova::testing
