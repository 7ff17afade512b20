#include "exit_requests.h"

#include "platform/exit_requests.h"
#include "platform/tray_icon.h"
#include "process_end.h"

namespace kestrova {
namespace {

[[noreturn]] void end_process() {
    end_process_releasing_buttons(platform::remove_tray_icon_at_exit);
}

}  // namespace

void end_process_on_exit_requests() {
    platform::route_exit_requests_to(end_process);
}

}  // namespace kestrova
