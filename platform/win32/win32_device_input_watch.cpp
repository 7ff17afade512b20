#include "win32_device_input_watch.h"

namespace kestrova::platform::win32 {
namespace {

bool capture_device_event(WPARAM message, LPARAM data, DeviceMouseEvent&) {
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    if ((info->flags & LLMHF_INJECTED) != 0) return false;
    if (message == WM_MOUSEMOVE) {
        // A device's move reaches the hook before the pointer moves; one to where the pointer
        // already is reports a program's SetCursorPos (Wine passes those on as moves).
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
