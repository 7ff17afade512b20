#pragma once

#include <optional>

namespace kestrova {

// How a playback ended, as the status record's "last_playback" names it.
enum class PlaybackEnd {
    finished,        // played every run it was asked for
    stopped,         // a stop request (page, hotkey, command line) or a newer playback
    gave_way,        // someone else moved the pointer
    wait_timed_out,  // a wait inside the macro gave up
    failed,          // the pointer could not be driven
};

// "finished", "stopped", "gave_way", "wait_timed_out", "failed".
const char* playback_end_name(PlaybackEnd end);

struct PlaybackRun;

// Notes why `run` is ending, before it ends; the first reason noted wins. A run that ends with
// none noted finished, or was stopped when a stop reached it. Takes the state lock.
void note_playback_end(PlaybackRun& run, PlaybackEnd end);

}  // namespace kestrova
