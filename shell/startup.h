#pragma once

namespace kestrova {

// The program's whole life: prepares the data folder, prints the banner, starts the
// background threads and parks the main thread. Returns only a failure's exit status.
int run_app();

// The input-hook stage: starts the mouse (and keyboard) hook threads.
void safe_start_listeners();
void check_accessibility_permissions();

}  // namespace kestrova
