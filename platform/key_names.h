#pragma once

#include <span>
#include <string>

#include "input_types.h"

// Key names shared by the hotkeys, the recorder and the key controllers: one table names
// every non-character key the program knows, with the name the keyboard hook gives it on
// each platform and the browser's KeyboardEvent.key value. Plain data; no system calls.
namespace kestrova::platform {

struct NamedKey {
    const char* key_text;     // "F2", "ESCAPE", "PAGE_UP"
    const char* x11_keysym;   // the X keysym's name, as the X keyboard hook reports it
    const char* windows_key;  // the virtual-key constant's name ("VK_PRIOR"), as the Windows
                              // keyboard hook reports it; "" where Windows has no such key
    const char* browser_key;  // KeyboardEvent.key; "" when another row of the key gives it
};

std::span<const NamedKey> named_keys();

// The table's row for a system key name (X keysym or virtual-key name); nullptr if none.
const NamedKey* named_key_for_system_name(const std::string& system_name);
// The first row with this key text ("SHIFT" -> Shift_L / VK_LSHIFT); nullptr if none.
const NamedKey* named_key_for_text(const std::string& key_text);

// The name a recording gives a key, from the stroke it makes without modifiers: the table's
// key text for a named key ("SHIFT", "ENTER"), else its character in lower case ("a", "1",
// "-"), else the system's own name for it (an X keysym name, "VK_<hex>"); "" for none.
std::string recorded_key_name(const KeyStroke& unmodified);

}  // namespace kestrova::platform
