#include "key_text.h"

#include <string_view>

namespace kestrova {
namespace {

constexpr const char* CHARACTER_RULE =
    "A key missing from this table that produces a character gives that character with the "
    "ASCII letters a-z upper-cased and every other character unchanged; any other key gives "
    "no key text.";

}  // namespace

std::string upper_case_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::optional<std::string> key_text(const platform::KeyStroke& stroke) {
    if (!stroke.named_key.empty())
        if (const NamedKey* key = platform::named_key_for_system_name(stroke.named_key))
            return std::string(key->key_text);
    if (!stroke.character.empty()) return upper_case_ascii(stroke.character);
    return std::nullopt;
}

nlohmann::ordered_json key_text_table_json() {
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const NamedKey& key : named_keys())
        keys.push_back({{"key_text", key.key_text},
                        {"x11_keysym", key.x11_keysym},
                        {"windows_key", key.windows_key},
                        {"browser_key", key.browser_key}});
    return {{"character_rule", CHARACTER_RULE}, {"keys", keys}};
}

}  // namespace kestrova
