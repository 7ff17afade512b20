#pragma once

namespace kestrova::platform {

// What the whole process needs before any other thread starts. On POSIX systems a closed
// terminal or a client that hung up no longer kills the program (SIGPIPE is ignored). On
// Windows the process is per-monitor DPI aware, so pointer coordinates are physical pixels
// on scaled displays, and the console shows the program's UTF-8 text.
void prepare_process();

}  // namespace kestrova::platform
