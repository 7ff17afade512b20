#pragma once

namespace kestrova::platform::win32 {

// Ends the process as every request to end it does (Ctrl-C, a closing console, log-off, a
// close request to one of its windows): through the handler given to
// route_exit_requests_to(), which releases what the program holds, then with status 0.
// Never returns. Without a routed handler the process simply ends with status 0.
[[noreturn]] void end_process_on_request();

}  // namespace kestrova::platform::win32
