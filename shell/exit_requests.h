#pragma once

namespace kestrova {

// Makes the user's and the session's requests to end the program (Ctrl-C, a terminate or a
// hang-up signal) end it like the tray's "Exit": held buttons released, status 0. Call on the
// main thread before any other thread starts.
void end_process_on_exit_requests();

}  // namespace kestrova
