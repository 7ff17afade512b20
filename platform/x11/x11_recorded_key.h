#pragma once

#include <string>

namespace kestrova::platform::x11 {

// The keysym a recorded key name stands for: the X keysym of a named key's text ("SHIFT" ->
// Shift_L), the keysym of a single character ("a", "1", "é", "ж"), else the name read as a
// keysym name ("XF86AudioMute"); 0 (NoSymbol) for none. Needs no X server.
unsigned long keysym_for_recorded_key(const std::string& key);

}  // namespace kestrova::platform::x11
