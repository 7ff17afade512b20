#include "win32_key_stroke.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/key_names.h"

#include "wide_text.h"

namespace kestrova::platform::win32 {
namespace {

// clang-format off
#define KESTROVA_VK(name) std::pair<DWORD, const char*>{name, #name}

constexpr std::array VIRTUAL_KEY_NAMES = {
    KESTROVA_VK(VK_BACK),      KESTROVA_VK(VK_TAB),       KESTROVA_VK(VK_CLEAR),
    KESTROVA_VK(VK_RETURN),    KESTROVA_VK(VK_PAUSE),     KESTROVA_VK(VK_CAPITAL),
    KESTROVA_VK(VK_ESCAPE),    KESTROVA_VK(VK_SPACE),     KESTROVA_VK(VK_PRIOR),
    KESTROVA_VK(VK_NEXT),      KESTROVA_VK(VK_END),       KESTROVA_VK(VK_HOME),
    KESTROVA_VK(VK_LEFT),      KESTROVA_VK(VK_UP),        KESTROVA_VK(VK_RIGHT),
    KESTROVA_VK(VK_DOWN),      KESTROVA_VK(VK_SELECT),    KESTROVA_VK(VK_PRINT),
    KESTROVA_VK(VK_EXECUTE),   KESTROVA_VK(VK_SNAPSHOT),  KESTROVA_VK(VK_INSERT),
    KESTROVA_VK(VK_DELETE),    KESTROVA_VK(VK_HELP),      KESTROVA_VK(VK_LWIN),
    KESTROVA_VK(VK_RWIN),      KESTROVA_VK(VK_APPS),      KESTROVA_VK(VK_SLEEP),
    KESTROVA_VK(VK_NUMPAD0),   KESTROVA_VK(VK_NUMPAD1),   KESTROVA_VK(VK_NUMPAD2),
    KESTROVA_VK(VK_NUMPAD3),   KESTROVA_VK(VK_NUMPAD4),   KESTROVA_VK(VK_NUMPAD5),
    KESTROVA_VK(VK_NUMPAD6),   KESTROVA_VK(VK_NUMPAD7),   KESTROVA_VK(VK_NUMPAD8),
    KESTROVA_VK(VK_NUMPAD9),   KESTROVA_VK(VK_MULTIPLY),  KESTROVA_VK(VK_ADD),
    KESTROVA_VK(VK_SEPARATOR), KESTROVA_VK(VK_SUBTRACT),  KESTROVA_VK(VK_DECIMAL),
    KESTROVA_VK(VK_DIVIDE),    KESTROVA_VK(VK_F1),        KESTROVA_VK(VK_F2),
    KESTROVA_VK(VK_F3),        KESTROVA_VK(VK_F4),        KESTROVA_VK(VK_F5),
    KESTROVA_VK(VK_F6),        KESTROVA_VK(VK_F7),        KESTROVA_VK(VK_F8),
    KESTROVA_VK(VK_F9),        KESTROVA_VK(VK_F10),       KESTROVA_VK(VK_F11),
    KESTROVA_VK(VK_F12),       KESTROVA_VK(VK_F13),       KESTROVA_VK(VK_F14),
    KESTROVA_VK(VK_F15),       KESTROVA_VK(VK_F16),       KESTROVA_VK(VK_F17),
    KESTROVA_VK(VK_F18),       KESTROVA_VK(VK_F19),       KESTROVA_VK(VK_F20),
    KESTROVA_VK(VK_F21),       KESTROVA_VK(VK_F22),       KESTROVA_VK(VK_F23),
    KESTROVA_VK(VK_F24),       KESTROVA_VK(VK_NUMLOCK),   KESTROVA_VK(VK_SCROLL),
    KESTROVA_VK(VK_LSHIFT),    KESTROVA_VK(VK_RSHIFT),    KESTROVA_VK(VK_LCONTROL),
    KESTROVA_VK(VK_RCONTROL),  KESTROVA_VK(VK_LMENU),     KESTROVA_VK(VK_RMENU),
    KESTROVA_VK(VK_OEM_1),     KESTROVA_VK(VK_OEM_PLUS),  KESTROVA_VK(VK_OEM_COMMA),
    KESTROVA_VK(VK_OEM_MINUS), KESTROVA_VK(VK_OEM_PERIOD),KESTROVA_VK(VK_OEM_2),
    KESTROVA_VK(VK_OEM_3),     KESTROVA_VK(VK_OEM_4),     KESTROVA_VK(VK_OEM_5),
    KESTROVA_VK(VK_OEM_6),     KESTROVA_VK(VK_OEM_7),     KESTROVA_VK(VK_OEM_8),
    KESTROVA_VK(VK_OEM_102),
};
// clang-format on

#undef KESTROVA_VK

constexpr DWORD RIGHT_SHIFT_SCAN_CODE = 0x36;

DWORD sided_virtual_key(DWORD virtual_key, DWORD scan_code, bool extended) {
    switch (virtual_key) {
        case VK_SHIFT:
            return scan_code == RIGHT_SHIFT_SCAN_CODE ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL:
            return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU:
            return extended ? VK_RMENU : VK_LMENU;
        default:
            return virtual_key;
    }
}

bool is_control_character(wchar_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// ToUnicodeEx's flag 0x4 (Windows 10 1607 and later) leaves the layout's dead-key state
// alone, so a dead key the user is typing still combines with the next key.
constexpr UINT KEEP_KEYBOARD_STATE = 0x4;

std::wstring typed_text(const KeyDown& key, bool with_control_and_alt) {
    std::array<BYTE, 256> state{};
    constexpr BYTE DOWN = 0x80;
    if (key.shift) state[VK_SHIFT] = state[VK_LSHIFT] = DOWN;
    if (with_control_and_alt) {
        state[VK_CONTROL] = state[VK_LCONTROL] = DOWN;
        state[VK_MENU] = state[VK_RMENU] = DOWN;
    }
    if (key.caps_lock) state[VK_CAPITAL] = 0x01;
    // The hook reports the keypad's digit codes only while Num Lock is on; some layouts'
    // translation looks at that state rather than at the code.
    const bool keypad_digit = (key.virtual_key >= VK_NUMPAD0 && key.virtual_key <= VK_NUMPAD9) ||
                              key.virtual_key == VK_DECIMAL;
    if (keypad_digit) state[VK_NUMLOCK] = 0x01;
    std::array<wchar_t, 8> buffer{};
    const int length =
        ToUnicodeEx(key.virtual_key, key.scan_code, state.data(), buffer.data(),
                    static_cast<int>(buffer.size()), KEEP_KEYBOARD_STATE, key.layout);
    if (length <= 0) return {};  // a dead key (-1) or none
    std::wstring text(buffer.data(), static_cast<std::size_t>(length));
    for (wchar_t c : text)
        if (is_control_character(c)) return {};
    return text;
}

}  // namespace

std::string virtual_key_name(DWORD virtual_key, DWORD scan_code, bool extended) {
    const DWORD sided = sided_virtual_key(virtual_key, scan_code, extended);
    for (const auto& [code, name] : VIRTUAL_KEY_NAMES)
        if (code == sided) return name;
    return {};
}

KeyStroke key_stroke_for_key_down(const KeyDown& key) {
    KeyStroke stroke;
    stroke.named_key = virtual_key_name(key.virtual_key, key.scan_code, key.extended);
    std::wstring text;
    if (key.control && key.alt) text = typed_text(key, true);
    if (text.empty()) text = typed_text(key, false);
    stroke.character = utf8_from_wide(text);
    return stroke;
}

std::string recorded_key_for_key_down(const KeyDown& key) {
    KeyDown plain = key;
    plain.shift = plain.control = plain.alt = plain.caps_lock = false;
    KeyStroke unmodified;
    unmodified.named_key = virtual_key_name(key.virtual_key, key.scan_code, key.extended);
    unmodified.character = utf8_from_wide(typed_text(plain, false));
    if (unmodified.named_key.empty() && unmodified.character.empty()) {
        char name[16];
        std::snprintf(name, sizeof name, "VK_%02lX", static_cast<unsigned long>(key.virtual_key));
        return name;
    }
    return recorded_key_name(unmodified);
}

DWORD virtual_key_for_recorded_name(const std::string& key) {
    std::string name = key;
    if (const NamedKey* named = named_key_for_text(key)) name = named->windows_key;
    if (name.empty()) return 0;
    for (const auto& [code, constant] : VIRTUAL_KEY_NAMES)
        if (name == constant) return code;
    // "VK_<hex>", as a key without a name of its own is recorded.
    if (name.size() > 3 && name.size() <= 5 && name.compare(0, 3, "VK_") == 0) {
        char* end = nullptr;
        const unsigned long code = std::strtoul(name.c_str() + 3, &end, 16);
        if (*end == '\0' && code > 0 && code < 0xff) return static_cast<DWORD>(code);
    }
    return 0;
}

}  // namespace kestrova::platform::win32
