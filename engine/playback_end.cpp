#include "playback_end.h"

#include <mutex>

#include "app_state.h"
#include "playback_run.h"

namespace kestrova {

const char* playback_end_name(PlaybackEnd end) {
    switch (end) {
        case PlaybackEnd::finished:
            return "finished";
        case PlaybackEnd::stopped:
            return "stopped";
        case PlaybackEnd::gave_way:
            return "gave_way";
        case PlaybackEnd::wait_timed_out:
            return "wait_timed_out";
        case PlaybackEnd::failed:
            return "failed";
    }
    return "failed";
}

void note_playback_end(PlaybackRun& run, PlaybackEnd end) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!run.end) run.end = end;
}

}  // namespace kestrova
