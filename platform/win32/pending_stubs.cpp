// Stand-ins for the parts of the Windows backend still being written; each goes as its real
// implementation is added to this folder.
#include <stdexcept>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/screen.h"
#include "platform/thread_timing.h"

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

}  // namespace kestrova::platform
