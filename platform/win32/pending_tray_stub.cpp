// Stand-in for the Windows tray while it is being written.
#include <stdexcept>

#include "platform/tray_icon.h"

namespace kestrova::platform {

void prepare_tray_environment() {}
void run_tray_icon(const TrayIconSpec&) { throw std::runtime_error("no tray yet"); }

}  // namespace kestrova::platform
