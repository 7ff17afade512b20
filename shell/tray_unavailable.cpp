#include <stdexcept>

#include "tray.h"

namespace kestrova {

void setup_tray_icon() { throw std::runtime_error("this build has no tray icon support"); }

}  // namespace kestrova
