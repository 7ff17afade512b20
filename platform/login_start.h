#pragma once

// Starting this program when the user logs in, through the system's own list of programs to
// start: an autostart entry on freedesktop systems, a "Run" value in the registry on Windows.
namespace kestrova::platform {

// Whether the system's list holds this program's entry now and the entry is not switched off
// there. Read from the system on every call, so an entry removed by hand shows as off. Never
// throws.
bool starts_at_login();

// Puts this program's entry (starting the program that is running now) into the list, or
// takes it out. Throws std::runtime_error saying what failed when the system refuses.
void set_start_at_login(bool enabled);

}  // namespace kestrova::platform
