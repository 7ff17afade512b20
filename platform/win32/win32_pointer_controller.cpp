#include "win32_pointer_controller.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "own_cursor_moves.h"
#include "wide_text.h"
#include "win32_key_stroke.h"

namespace kestrova::platform::win32 {
namespace {

// Toward zero, as every computed point is; a coordinate that is not a number counts as 0.
int screen_coordinate(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::trunc(std::clamp(value, -1'000'000.0, 1'000'000.0)));
}

DWORD button_flag(MouseButton button, bool pressed) {
    switch (button) {
        case MouseButton::left:
            return pressed ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        case MouseButton::right:
            return pressed ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        case MouseButton::middle:
        case MouseButton::other:
            return pressed ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    }
    return pressed ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
}

// Keys whose scan code has the 0xE0 prefix: without the flag SendInput's scan code names
// their keypad twin (the arrows would arrive as keypad digits to programs that read it).
bool is_extended_key(WORD virtual_key) {
    switch (virtual_key) {
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_INSERT:
        case VK_DELETE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_DIVIDE:
        case VK_NUMLOCK:
        case VK_SNAPSHOT:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
            return true;
        default:
            return false;
    }
}

// The one UTF-16 unit of a text that is one character of the Basic Multilingual Plane.
wchar_t single_character(const std::string& key) {
    const std::wstring wide = wide_from_utf8(key);
    return wide.size() == 1 ? wide[0] : 0;
}

[[noreturn]] void throw_failure(const char* what) {
    throw std::runtime_error(std::string(what) + " failed (error " +
                             std::to_string(GetLastError()) + ")");
}

}  // namespace

ScreenPoint Win32PointerController::position() {
    POINT point{};
    if (!GetCursorPos(&point)) throw_failure("reading the pointer position");
    return {static_cast<double>(point.x), static_cast<double>(point.y)};
}

void Win32PointerController::move_to(double x, double y) {
    const int screen_x = screen_coordinate(x);
    const int screen_y = screen_coordinate(y);
    note_own_cursor_move(screen_x, screen_y);
    if (!SetCursorPos(screen_x, screen_y)) throw_failure("moving the pointer");
    // Off the desktop the system keeps the pointer at its edge, and reports that point.
    POINT at{};
    if (GetCursorPos(&at) && (at.x != screen_x || at.y != screen_y))
        note_own_cursor_move(at.x, at.y);
}

void Win32PointerController::press(MouseButton button) {
    send_button(button, true);
}

void Win32PointerController::release(MouseButton button) {
    send_button(button, false);
}

void Win32PointerController::scroll(int dx, int dy) {
    INPUT inputs[2]{};
    UINT count = 0;
    if (dy != 0) {
        inputs[count].type = INPUT_MOUSE;
        inputs[count].mi.dwFlags = MOUSEEVENTF_WHEEL;
        inputs[count++].mi.mouseData = static_cast<DWORD>(dy > 0 ? WHEEL_DELTA : -WHEEL_DELTA);
    }
    if (dx != 0) {
        inputs[count].type = INPUT_MOUSE;
        inputs[count].mi.dwFlags = MOUSEEVENTF_HWHEEL;
        inputs[count++].mi.mouseData = static_cast<DWORD>(dx > 0 ? WHEEL_DELTA : -WHEEL_DELTA);
    }
    if (count > 0 && SendInput(count, inputs, sizeof inputs[0]) != count)
        throw_failure("turning the wheel");
}

void Win32PointerController::press_key(const std::string& key) {
    SentKey sent;
    sent.virtual_key = static_cast<WORD>(virtual_key_for_recorded_name(key));
    if (sent.virtual_key == 0) {
        const wchar_t character = single_character(key);
        if (character == 0) return;
        // The layout of the window the key goes to, as the hook reads characters.
        const HKL layout =
            GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
        const SHORT typed_by = VkKeyScanExW(character, layout);
        // A key that types the character only with Shift, Ctrl or Alt ("+" on the "=" key)
        // would type another one alone: such a character goes as itself.
        const bool alone = typed_by != -1 && (typed_by & 0xff) != 0xff && (typed_by >> 8) == 0;
        if (alone)
            sent.virtual_key = static_cast<WORD>(typed_by & 0xff);
        else
            sent.character = character;
    }
    send_key(sent, true);
    std::lock_guard lock(held_keys().mutex);
    held_keys().by_name[key] = sent;
}

void Win32PointerController::release_key(const std::string& key) {
    std::optional<SentKey> held;
    {
        std::lock_guard lock(held_keys().mutex);
        if (auto found = held_keys().by_name.find(key); found != held_keys().by_name.end()) {
            held = found->second;
            held_keys().by_name.erase(found);
        }
    }
    if (held) {
        send_key(*held, false);
        return;
    }
    SentKey sent;
    sent.virtual_key = static_cast<WORD>(virtual_key_for_recorded_name(key));
    if (sent.virtual_key == 0) {
        const wchar_t character = single_character(key);
        const SHORT typed_by = character == 0 ? -1 : VkKeyScanW(character);
        if (typed_by == -1) return;
        sent.virtual_key = static_cast<WORD>(typed_by & 0xff);
    }
    send_key(sent, false);
}

// Process-wide: the program's exit lets go of the playback's keys through a controller of its
// own, which must send what the press sent, through the press's layout.
Win32PointerController::HeldKeys& Win32PointerController::held_keys() {
    static HeldKeys* const instance = new HeldKeys;
    return *instance;
}

void Win32PointerController::send_key(const SentKey& key, bool pressed) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    if (key.virtual_key != 0) {
        input.ki.wVk = key.virtual_key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key.virtual_key, MAPVK_VK_TO_VSC));
        if (is_extended_key(key.virtual_key)) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    } else {
        input.ki.wScan = static_cast<WORD>(key.character);
        input.ki.dwFlags |= KEYEVENTF_UNICODE;
    }
    if (!pressed) input.ki.dwFlags |= KEYEVENTF_KEYUP;
    if (SendInput(1, &input, sizeof input) != 1) throw_failure("sending a key");
}

void Win32PointerController::send_button(MouseButton button, bool pressed) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = button_flag(button, pressed);
    // 0 when something blocked it, such as a window of a higher integrity level in front.
    if (SendInput(1, &input, sizeof input) != 1) throw_failure("sending a mouse button");
}

}  // namespace kestrova::platform::win32
