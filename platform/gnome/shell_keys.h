#pragma once

#include <optional>
#include <string>

#include "platform/input_types.h"

// Keys as the extension takes them: X keysyms for presses, GTK accelerators for hotkeys.
// Plain data; no bus, no display.
namespace kestrova::platform::gnome {

// The keysym a recorded key name stands for (as on X11); 0 for none.
unsigned long keysym_for_key(const std::string& recorded_key);

// The accelerator ("F2", "a", "plus") that grabs the key a hotkey's key text ("F2", "A",
// "+") names, without modifiers; nullopt for a text that names no key.
std::optional<std::string> accelerator_for_key_text(const std::string& key_text);

// The stroke a hotkey's key makes, as the keyboard hook of an X11 session would report it
// without modifiers, at the given point.
KeyStroke stroke_for_key_text(const std::string& key_text, ScreenPoint pointer);

}  // namespace kestrova::platform::gnome
