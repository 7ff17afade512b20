#pragma once

#include <functional>

namespace kestrova {

// The one way this program ends (the tray's "Exit" and the exit signals): lets go of every
// button a playback holds, runs `last_step` (may be empty), gives the console a short while
// to take the lines still queued, and ends the process with status 0: no files are saved and
// no other thread is waited for. When that takes longer than 1 s
// (a display that stopped answering, for one) the process ends with status 0 all the same.
[[noreturn]] void end_process_releasing_buttons(const std::function<void()>& last_step = {});

}  // namespace kestrova
