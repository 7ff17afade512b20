#pragma once

namespace kestrova::platform {

// Ends the process; never returns.
using ExitRequestHandler = void (*)();

// From now on, the ways the user or the session asks this program to end (on POSIX systems
// an interrupt, terminate or hang-up signal) call `end_process` on a thread of its own instead
// of killing the process where it stands. Call once, on the main thread, before any other
// thread starts: threads started later inherit what this arranges.
void route_exit_requests_to(ExitRequestHandler end_process);

}  // namespace kestrova::platform
