#pragma once

namespace kestrova::platform {

// Throws std::runtime_error saying why when the graphical display cannot be reached, so
// that toolkits which end the process on a missing display are never started without one.
void require_display(const char* purpose);

}  // namespace kestrova::platform
