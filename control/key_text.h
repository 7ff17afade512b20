#pragma once

#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/input_types.h"
#include "platform/key_names.h"

// Key texts: the upper-case names by which a key press is compared with the bindings.
// The table of named keys (platform/key_names.h) gives them for every non-character key,
// with the name the keyboard hook gives it on each platform and the browser's
// KeyboardEvent.key value, so the page and the hotkeys produce the same texts from this one
// source.
namespace kestrova {

using platform::named_keys;
using platform::NamedKey;

// The key text of a press: the table's text for a named key it lists, else the character
// the key produces upper-cased (ASCII letters only; every other character stays as typed),
// else none.
std::optional<std::string> key_text(const platform::KeyStroke& stroke);

// Upper-cases ASCII letters only, as key texts and bindings are compared.
std::string upper_case_ascii(std::string text);

// The table and the character rule as JSON, for the page:
// {"character_rule": "...", "keys": [{"key_text", "x11_keysym", "windows_key",
//  "browser_key"}, ...]}
nlohmann::ordered_json key_text_table_json();

}  // namespace kestrova
