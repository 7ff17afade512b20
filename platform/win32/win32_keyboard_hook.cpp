#include "win32_keyboard_hook.h"

namespace kestrova::platform::win32 {
namespace {

bool held(int virtual_key) {
    return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

bool capture_key_down(WPARAM message, LPARAM data, KeyDown& key) {
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return false;
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    key.virtual_key = info->vkCode;
    key.scan_code = info->scanCode;
    key.extended = (info->flags & LLKHF_EXTENDED) != 0;
    // The foreground window's layout, which is the one the key types through.
    key.layout = GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
    key.shift = held(VK_SHIFT);
    key.control = held(VK_CONTROL);
    key.alt = held(VK_MENU);
    key.caps_lock = (GetKeyState(VK_CAPITAL) & 0x0001) != 0;
    return true;
}

}  // namespace

Win32KeyboardHook::Win32KeyboardHook() : hook_(WH_KEYBOARD_LL, &capture_key_down) {}

void Win32KeyboardHook::run(const std::function<void(const KeyStroke&)>& on_press) {
    hook_.run([&on_press](const KeyDown& key) { on_press(key_stroke_for_key_down(key)); });
}

}  // namespace kestrova::platform::win32
