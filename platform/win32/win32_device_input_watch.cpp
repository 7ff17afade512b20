#include "win32_device_input_watch.h"

#include "own_cursor_moves.h"

namespace kestrova::platform::win32 {
namespace {

bool capture_device_event(WPARAM message, LPARAM data, DeviceMouseEvent&) {
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    if ((info->flags & LLMHF_INJECTED) != 0) return false;
    if (message == WM_MOUSEMOVE) {
        // Wine passes a SetCursorPos on as a device's move. This program's own are noted; a
        // device's move reaches the hook before the pointer moves, so one to where the
        // pointer already is reports another program's.
        if (take_own_cursor_move(info->pt.x, info->pt.y)) return false;
        POINT now{};
        if (GetCursorPos(&now) && now.x == info->pt.x && now.y == info->pt.y) return false;
    }
    return true;
}

}  // namespace

Win32DeviceInputWatch::Win32DeviceInputWatch() : hook_(WH_MOUSE_LL, &capture_device_event) {}

void Win32DeviceInputWatch::run(const std::function<void()>& on_device_input) {
    hook_.run([&on_device_input](const DeviceMouseEvent&) { on_device_input(); });
}

}  // namespace kestrova::platform::win32
