#include "key_text.h"

#include <array>
#include <string_view>

namespace kestrova {
namespace {

// clang-format off
constexpr std::array NAMED_KEYS = std::to_array<NamedKey>({
    {"F1", "F1", "F1"},     {"F2", "F2", "F2"},     {"F3", "F3", "F3"},     {"F4", "F4", "F4"},
    {"F5", "F5", "F5"},     {"F6", "F6", "F6"},     {"F7", "F7", "F7"},     {"F8", "F8", "F8"},
    {"F9", "F9", "F9"},     {"F10", "F10", "F10"},  {"F11", "F11", "F11"},  {"F12", "F12", "F12"},
    {"F13", "F13", "F13"},  {"F14", "F14", "F14"},  {"F15", "F15", "F15"},  {"F16", "F16", "F16"},
    {"F17", "F17", "F17"},  {"F18", "F18", "F18"},  {"F19", "F19", "F19"},  {"F20", "F20", "F20"},
    {"F21", "F21", "F21"},  {"F22", "F22", "F22"},  {"F23", "F23", "F23"},  {"F24", "F24", "F24"},
    {"ESCAPE", "Escape", "Escape"},
    {"SPACE", "space", " "},
    {"ENTER", "Return", "Enter"},
    {"ENTER", "KP_Enter", ""},
    {"TAB", "Tab", "Tab"},
    {"TAB", "ISO_Left_Tab", ""},
    {"BACKSPACE", "BackSpace", "Backspace"},
    {"DELETE", "Delete", "Delete"},
    {"DELETE", "KP_Delete", ""},
    {"INSERT", "Insert", "Insert"},
    {"INSERT", "KP_Insert", ""},
    {"HOME", "Home", "Home"},
    {"HOME", "KP_Home", ""},
    {"END", "End", "End"},
    {"END", "KP_End", ""},
    {"PAGE_UP", "Prior", "PageUp"},
    {"PAGE_UP", "KP_Prior", ""},
    {"PAGE_DOWN", "Next", "PageDown"},
    {"PAGE_DOWN", "KP_Next", ""},
    {"UP", "Up", "ArrowUp"},
    {"UP", "KP_Up", ""},
    {"DOWN", "Down", "ArrowDown"},
    {"DOWN", "KP_Down", ""},
    {"LEFT", "Left", "ArrowLeft"},
    {"LEFT", "KP_Left", ""},
    {"RIGHT", "Right", "ArrowRight"},
    {"RIGHT", "KP_Right", ""},
    {"CLEAR", "KP_Begin", "Clear"},
    {"SHIFT", "Shift_L", "Shift"},
    {"SHIFT", "Shift_R", ""},
    {"CTRL", "Control_L", "Control"},
    {"CTRL", "Control_R", ""},
    {"ALT", "Alt_L", "Alt"},
    {"ALT", "Alt_R", ""},
    {"ALT_GR", "ISO_Level3_Shift", "AltGraph"},
    {"META", "Super_L", "Meta"},
    {"META", "Super_R", ""},
    {"META", "Meta_L", ""},
    {"META", "Meta_R", ""},
    {"CAPS_LOCK", "Caps_Lock", "CapsLock"},
    {"NUM_LOCK", "Num_Lock", "NumLock"},
    {"SCROLL_LOCK", "Scroll_Lock", "ScrollLock"},
    {"PRINT_SCREEN", "Print", "PrintScreen"},
    {"PAUSE", "Pause", "Pause"},
    {"MENU", "Menu", "ContextMenu"},
});
// clang-format on

constexpr const char* CHARACTER_RULE =
    "A key missing from this table that produces a character gives that character with the "
    "ASCII letters a-z upper-cased and every other character unchanged; any other key gives "
    "no key text.";

}  // namespace

std::span<const NamedKey> named_keys() {
    return NAMED_KEYS;
}

std::string upper_case_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::optional<std::string> key_text(const platform::KeyStroke& stroke) {
    if (!stroke.named_key.empty())
        for (const NamedKey& key : NAMED_KEYS)
            if (stroke.named_key == key.x11_keysym) return std::string(key.key_text);
    if (!stroke.character.empty()) return upper_case_ascii(stroke.character);
    return std::nullopt;
}

nlohmann::ordered_json key_text_table_json() {
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const NamedKey& key : NAMED_KEYS)
        keys.push_back({{"key_text", key.key_text},
                        {"x11_keysym", key.x11_keysym},
                        {"browser_key", key.browser_key}});
    return {{"character_rule", CHARACTER_RULE}, {"keys", keys}};
}

}  // namespace kestrova
