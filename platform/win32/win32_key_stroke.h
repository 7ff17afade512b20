#pragma once

#include <windows.h>

#include <string>

#include "platform/input_types.h"

namespace kestrova::platform::win32 {

// A key press or release as the keyboard hook copies it, with what decides the character it
// types: the keyboard layout of the foreground window's thread and the modifiers held then;
// and where the pointer was.
struct KeyDown {
    bool pressed = true;
    POINT pointer{};
    DWORD virtual_key = 0;
    DWORD scan_code = 0;
    bool extended = false;
    HKL layout = nullptr;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool caps_lock = false;
};

// The name of the virtual-key constant ("VK_F2", "VK_PRIOR"); "" for keys without one of
// their own (letters and digits are their ASCII codes). The generic modifier codes some
// injected input carries become their left or right key.
std::string virtual_key_name(DWORD virtual_key, DWORD scan_code, bool extended);

// The named key and the character the press types through its layout (UTF-8; none for
// dead keys and control characters). Ctrl is only taken into account together with Alt
// (AltGr), so Ctrl+A still names "a" as on X.
KeyStroke key_stroke_for_key_down(const KeyDown& key);

// The name a recording gives the key (see recorded_key_name in key_names.h), from what it
// types without modifiers; a key with neither a name nor a character is "VK_<hex>" ("VK_E8").
std::string recorded_key_for_key_down(const KeyDown& key);

// The virtual key a recorded name stands for: the key text of a named key ("SHIFT" ->
// VK_LSHIFT), a virtual-key constant's name ("VK_OEM_1", "VK_E8"), else 0. Characters are
// the caller's (they depend on the layout).
DWORD virtual_key_for_recorded_name(const std::string& key);

}  // namespace kestrova::platform::win32
