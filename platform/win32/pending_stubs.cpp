// Stand-ins for the parts of the Windows backend still being written; each goes as its real
// implementation is added to this folder.
#include <stdexcept>

#include "platform/backend.h"
#include "platform/browser.h"
#include "platform/connection_owner.h"
#include "platform/display.h"
#include "platform/exit_requests.h"
#include "platform/open_files.h"
#include "platform/screen.h"
#include "platform/thread_timing.h"
#include "platform/version_request.h"

#include <thread>

namespace kestrova::platform {

std::unique_ptr<MouseHook> create_mouse_hook() { throw std::runtime_error("no mouse hook yet"); }
std::unique_ptr<KeyboardHook> create_keyboard_hook() { throw std::runtime_error("no keyboard hook yet"); }
std::unique_ptr<PointerController> create_pointer_controller() { throw std::runtime_error("no pointer controller yet"); }

void require_display(const char*) {}
void reclaim_display_error_handling() {}
bool wayland_session() { return false; }

std::optional<ScreenSize> screen_size() { return std::nullopt; }

void lower_timer_slack_of_this_thread() {}
void sleep_until(std::chrono::steady_clock::time_point deadline) { std::this_thread::sleep_until(deadline); }

bool open_in_browser(const std::string&) { return false; }
ConnectionOwner connection_owner(const AcceptedConnection&) { return {}; }
std::size_t raise_open_file_limit() { return 16384; }
void route_exit_requests_to(ExitRequestHandler) {}

std::optional<HttpReply> http_get(const ServiceAddress&, const std::string&, std::chrono::milliseconds, std::size_t) { return std::nullopt; }

}  // namespace kestrova::platform
