#include "shell_keys.h"

#include "platform/key_names.h"
#include "platform/x11/x11_recorded_key.h"

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

namespace kestrova::platform::gnome {
namespace {

// Key texts upper-case ASCII letters only; a recording names the same key in lower case.
std::string lower_case_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

unsigned long keysym_for_key(const std::string& recorded_key) {
    return x11::keysym_for_recorded_key(recorded_key);
}

std::optional<std::string> accelerator_for_key_text(const std::string& key_text) {
    const NamedKey* named = named_key_for_text(key_text);
    const unsigned long keysym = named != nullptr ? XStringToKeysym(named->x11_keysym)
                                                  : keysym_for_key(lower_case_ascii(key_text));
    if (keysym == NoSymbol) return std::nullopt;
    const char* name = XKeysymToString(keysym);
    if (name == nullptr) return std::nullopt;
    return std::string(name);
}

KeyStroke stroke_for_key_text(const std::string& key_text, ScreenPoint pointer) {
    KeyStroke stroke;
    stroke.pointer = pointer;
    if (const NamedKey* named = named_key_for_text(key_text)) {
        stroke.named_key = named->x11_keysym;
        stroke.recorded_key = named->key_text;
    } else {
        stroke.character = lower_case_ascii(key_text);
        stroke.recorded_key = stroke.character;
    }
    return stroke;
}

}  // namespace kestrova::platform::gnome
