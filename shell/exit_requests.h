#pragma once

namespace kestrova {

// Makes the user's and the session's requests to end the program (Ctrl-C, a terminate or a
// hang-up signal; on Windows also log-off and a close request to its windows) end it like
// the tray's "Exit": held buttons released, the tray icon removed, status 0. Call on the
// main thread before any other thread starts.
void end_process_on_exit_requests();

}  // namespace kestrova
