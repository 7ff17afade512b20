#include "usage_text.h"

namespace kestrova::cli {

const char* const USAGE_TEXT =
    R"(Usage: kestrova [COMMAND]

Without a command, starts Kestrova. With one, talks to the Kestrova already running for
this user on this computer:

  play NAME [--times N] [--wait]  load the saved macro NAME and play it: N runs (1 to
                                  1000000), else as the loop setting says; with --wait,
                                  return when the playback ends
  stop                            stop the playback
  record start|stop               start or stop a recording
  save [NAME]                     save the current macro (without NAME: macro_DATE_TIME)
  list [--json]                   the saved macros
  status [--json]                 what the program is doing
  schedule list [--json]          the schedules and their next starts
  schedule add MACRO WHEN [--runs N] [--disabled]
      WHEN is one of:  --at YYYY-MM-DDTHH:MM
                       --daily HH:MM [--days mon,tue,wed,thu,fri,sat,sun]
                       --every MINUTES [--from HH:MM] [--to HH:MM]
  schedule remove ID              remove a schedule
  gnome-helper install            install the GNOME Shell helper that gives Kestrova its
                                  input on GNOME's Wayland session (needs no running
                                  Kestrova); log out and back in once afterwards
  --help                          this text
  --version                       the version

--json prints the program's answer as it is.
KESTROVA_PORT names the port when it is not the one the running program wrote down.

Exit codes:
  0  done
  1  the program refused (its error is printed), e.g. no such macro
  2  the command line is wrong
  3  no Kestrova is running for this user
  4  with --wait: the playback was stopped, gave way to the user or a wait timed out
)";

}  // namespace kestrova::cli
