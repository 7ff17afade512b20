#include "key_names.h"

#include <array>

namespace kestrova::platform {
namespace {

// clang-format off
constexpr std::array NAMED_KEYS = std::to_array<NamedKey>({
    {"F1", "F1", "VK_F1", "F1"},    {"F2", "F2", "VK_F2", "F2"},
    {"F3", "F3", "VK_F3", "F3"},    {"F4", "F4", "VK_F4", "F4"},
    {"F5", "F5", "VK_F5", "F5"},    {"F6", "F6", "VK_F6", "F6"},
    {"F7", "F7", "VK_F7", "F7"},    {"F8", "F8", "VK_F8", "F8"},
    {"F9", "F9", "VK_F9", "F9"},    {"F10", "F10", "VK_F10", "F10"},
    {"F11", "F11", "VK_F11", "F11"}, {"F12", "F12", "VK_F12", "F12"},
    {"F13", "F13", "VK_F13", "F13"}, {"F14", "F14", "VK_F14", "F14"},
    {"F15", "F15", "VK_F15", "F15"}, {"F16", "F16", "VK_F16", "F16"},
    {"F17", "F17", "VK_F17", "F17"}, {"F18", "F18", "VK_F18", "F18"},
    {"F19", "F19", "VK_F19", "F19"}, {"F20", "F20", "VK_F20", "F20"},
    {"F21", "F21", "VK_F21", "F21"}, {"F22", "F22", "VK_F22", "F22"},
    {"F23", "F23", "VK_F23", "F23"}, {"F24", "F24", "VK_F24", "F24"},
    {"ESCAPE", "Escape", "VK_ESCAPE", "Escape"},
    {"SPACE", "space", "VK_SPACE", " "},
    {"ENTER", "Return", "VK_RETURN", "Enter"},
    {"ENTER", "KP_Enter", "", ""},
    {"TAB", "Tab", "VK_TAB", "Tab"},
    {"TAB", "ISO_Left_Tab", "", ""},
    {"BACKSPACE", "BackSpace", "VK_BACK", "Backspace"},
    {"DELETE", "Delete", "VK_DELETE", "Delete"},
    {"DELETE", "KP_Delete", "", ""},
    {"INSERT", "Insert", "VK_INSERT", "Insert"},
    {"INSERT", "KP_Insert", "", ""},
    {"HOME", "Home", "VK_HOME", "Home"},
    {"HOME", "KP_Home", "", ""},
    {"END", "End", "VK_END", "End"},
    {"END", "KP_End", "", ""},
    {"PAGE_UP", "Prior", "VK_PRIOR", "PageUp"},
    {"PAGE_UP", "KP_Prior", "", ""},
    {"PAGE_DOWN", "Next", "VK_NEXT", "PageDown"},
    {"PAGE_DOWN", "KP_Next", "", ""},
    {"UP", "Up", "VK_UP", "ArrowUp"},
    {"UP", "KP_Up", "", ""},
    {"DOWN", "Down", "VK_DOWN", "ArrowDown"},
    {"DOWN", "KP_Down", "", ""},
    {"LEFT", "Left", "VK_LEFT", "ArrowLeft"},
    {"LEFT", "KP_Left", "", ""},
    {"RIGHT", "Right", "VK_RIGHT", "ArrowRight"},
    {"RIGHT", "KP_Right", "", ""},
    {"CLEAR", "KP_Begin", "VK_CLEAR", "Clear"},
    {"SHIFT", "Shift_L", "VK_LSHIFT", "Shift"},
    {"SHIFT", "Shift_R", "VK_RSHIFT", ""},
    {"CTRL", "Control_L", "VK_LCONTROL", "Control"},
    {"CTRL", "Control_R", "VK_RCONTROL", ""},
    {"ALT", "Alt_L", "VK_LMENU", "Alt"},
    {"ALT", "Alt_R", "VK_RMENU", ""},
    {"ALT_GR", "ISO_Level3_Shift", "", "AltGraph"},
    {"META", "Super_L", "VK_LWIN", "Meta"},
    {"META", "Super_R", "VK_RWIN", ""},
    {"META", "Meta_L", "", ""},
    {"META", "Meta_R", "", ""},
    {"CAPS_LOCK", "Caps_Lock", "VK_CAPITAL", "CapsLock"},
    {"NUM_LOCK", "Num_Lock", "VK_NUMLOCK", "NumLock"},
    {"SCROLL_LOCK", "Scroll_Lock", "VK_SCROLL", "ScrollLock"},
    {"PRINT_SCREEN", "Print", "VK_SNAPSHOT", "PrintScreen"},
    {"PAUSE", "Pause", "VK_PAUSE", "Pause"},
    {"MENU", "Menu", "VK_APPS", "ContextMenu"},
});
// clang-format on

}  // namespace

std::span<const NamedKey> named_keys() {
    return NAMED_KEYS;
}

const NamedKey* named_key_for_system_name(const std::string& system_name) {
    if (system_name.empty()) return nullptr;
    for (const NamedKey& key : NAMED_KEYS)
        if (system_name == key.x11_keysym || system_name == key.windows_key) return &key;
    return nullptr;
}

const NamedKey* named_key_for_text(const std::string& key_text) {
    for (const NamedKey& key : NAMED_KEYS)
        if (key_text == key.key_text) return &key;
    return nullptr;
}

std::string recorded_key_name(const KeyStroke& unmodified) {
    if (const NamedKey* key = named_key_for_system_name(unmodified.named_key)) return key->key_text;
    if (!unmodified.character.empty()) {
        std::string text = unmodified.character;
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    return unmodified.named_key;
}

}  // namespace kestrova::platform
