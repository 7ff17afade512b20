// Stand-ins for the parts of the Windows backend still being written; each goes as its real
// implementation is added to this folder.
#include <stdexcept>

#include "platform/browser.h"
#include "platform/connection_owner.h"
#include "platform/exit_requests.h"
#include "platform/open_files.h"
#include "platform/version_request.h"

namespace kestrova::platform {

bool open_in_browser(const std::string&) { return false; }
ConnectionOwner connection_owner(const AcceptedConnection&) { return {}; }
std::size_t raise_open_file_limit() { return 16384; }
void route_exit_requests_to(ExitRequestHandler) {}

std::optional<HttpReply> http_get(const ServiceAddress&, const std::string&, std::chrono::milliseconds, std::size_t) { return std::nullopt; }

}  // namespace kestrova::platform
