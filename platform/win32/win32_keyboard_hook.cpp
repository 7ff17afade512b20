#include "win32_keyboard_hook.h"

namespace kestrova::platform::win32 {
namespace {

bool held(int virtual_key) {
    return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

bool capture_key(WPARAM message, LPARAM data, KeyDown& key) {
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (!down && message != WM_KEYUP && message != WM_SYSKEYUP) return false;
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    key.pressed = down;
    GetCursorPos(&key.pointer);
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

Win32KeyboardHook::Win32KeyboardHook() : hook_(WH_KEYBOARD_LL, &capture_key) {}

void Win32KeyboardHook::run(const KeyboardHookCallbacks& callbacks) {
    hook_.run([&callbacks](const KeyDown& key) {
        const auto& deliver = key.pressed ? callbacks.on_press : callbacks.on_release;
        if (!deliver) return;
        KeyStroke stroke = key_stroke_for_key_down(key);
        stroke.recorded_key = recorded_key_for_key_down(key);
        stroke.pointer = {static_cast<double>(key.pointer.x), static_cast<double>(key.pointer.y)};
        deliver(stroke);
    });
}

}  // namespace kestrova::platform::win32
