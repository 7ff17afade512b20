#include <csignal>

#include "platform/process_setup.h"

namespace kestrova::platform {

void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kestrova::platform
