#include "x11_recorded_key.h"

#include <optional>

#include "platform/key_names.h"

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

namespace kestrova::platform::x11 {
namespace {

// The code point of a text that is exactly one UTF-8 character.
std::optional<unsigned long> single_code_point(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned long code_point = 0;
    if (lead < 0x80) {
        length = 1;
        code_point = lead;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code_point = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code_point = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code_point = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() != length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80) return std::nullopt;
        code_point = (code_point << 6) | (next & 0x3f);
    }
    if (code_point > 0x10ffff) return std::nullopt;
    return code_point;
}

bool printable(unsigned long code_point) {
    return code_point >= 0x20 && code_point != 0x7f && !(code_point >= 0x80 && code_point < 0xa0);
}

}  // namespace

unsigned long keysym_for_recorded_key(const std::string& key) {
    if (const NamedKey* named = named_key_for_text(key)) return XStringToKeysym(named->x11_keysym);
    if (const auto code_point = single_code_point(key); code_point && printable(*code_point))
        // Latin-1 keysyms are their own code points; every other character has a Unicode one.
        return *code_point < 0x100 ? *code_point : 0x01000000UL | *code_point;
    return XStringToKeysym(key.c_str());
}

}  // namespace kestrova::platform::x11
