// Key texts and bindings. The first byte chooses what the rest is:
//  'x': an X keysym (up to four bytes, little-endian) as the keyboard hook turns it into a
//       key stroke, then its key text;
//  'k': a key stroke "named_key\0character\0record_key\0playback_key": its key text, and
//       the press handler with those bindings;
//  'b': "bindings file\0type\0key": the file loaded at start-up, one binding changed as
//       the keybind request does, and a press of that key.
#include <chrono>
#include <fstream>
#include <vector>

#include "control/hotkeys.h"
#include "control/key_text.h"
#include "control/keybinds.h"
#include "engine/app_state.h"
#include "fuzz_support.h"
#include "platform/x11/x11_key_stroke.h"

namespace {

using namespace kestrova;
using Json = nlohmann::ordered_json;

std::vector<std::string> fields(std::string_view text, std::size_t count) {
    std::vector<std::string> result;
    while (result.size() + 1 < count) {
        const std::size_t end = text.find('\0');
        if (end == std::string_view::npos) break;
        result.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    result.emplace_back(text);
    result.resize(count);
    return result;
}

bool is_utf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

bool is_named_key(const std::string& name) {
    for (const NamedKey& key : named_keys())
        if (name == key.x11_keysym || (*key.windows_key != '\0' && name == key.windows_key))
            return true;
    return false;
}

// The key text's rule, checked on the answer of key_text.
void check_key_text(const platform::KeyStroke& stroke) {
    const std::optional<std::string> text = key_text(stroke);
    if (is_named_key(stroke.named_key)) {
        KESTROVA_FUZZ_CHECK(text && !text->empty());
    } else if (!stroke.character.empty()) {
        KESTROVA_FUZZ_CHECK(text && *text == upper_case_ascii(stroke.character));
    } else {
        KESTROVA_FUZZ_CHECK(!text);
    }
}

void press(const platform::KeyStroke& stroke) {
    on_key_press(stroke);
    stop_playback();
    KESTROVA_FUZZ_CHECK(wait_for_playback_workers(std::chrono::seconds(10)));
}

void keysym_input(std::string_view bytes) {
    unsigned long keysym = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        keysym |= static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    const platform::KeyStroke stroke = platform::x11::key_stroke_for_keysym(keysym);
    // Key texts go into the bindings file, which is JSON: the character must be UTF-8.
    KESTROVA_FUZZ_CHECK(is_utf8(stroke.character));
    check_key_text(stroke);
}

void stroke_input(std::string_view bytes) {
    const std::vector<std::string> parts = fields(bytes, 4);
    const platform::KeyStroke stroke{parts[0], parts[1], "", {}};
    check_key_text(stroke);
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (is_utf8(parts[2])) state.keybinds["record_key"] = parts[2];
        if (is_utf8(parts[3])) state.keybinds["playback_key"] = parts[3];
    }
    press(stroke);
}

void bindings_input(std::string_view bytes) {
    const std::vector<std::string> parts = fields(bytes, 3);
    std::ofstream(app_paths().KEYBINDS_FILE, std::ios::binary) << parts[0];
    const Json loaded = load_keybinds();
    KESTROVA_FUZZ_CHECK(loaded.is_object());
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.keybinds = loaded;
    }
    // The request's key arrives as JSON text, so it is always UTF-8.
    if (!is_utf8(parts[2])) return;
    const std::optional<Json> changed = change_binding(parts[1], parts[2]);
    KESTROVA_FUZZ_CHECK(changed.has_value() ==
                        (parts[1] == "record" || parts[1] == "playback" || parts[1] == "mark"));
    if (changed) KESTROVA_FUZZ_CHECK(load_keybinds() == *changed);
    press({"", parts[2], "", {}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const AppPaths& paths = fuzz::prepare_fuzz_process("key-text");
    (void)paths;
    fuzz::clear_data_folder();
    reset_app_state();
    const std::string_view input = fuzz::as_text(data, size);
    if (input.empty()) return 0;
    switch (input[0]) {
        case 'x':
            keysym_input(input.substr(1));
            break;
        case 'k':
            stroke_input(input.substr(1));
            break;
        case 'b':
            bindings_input(input.substr(1));
            break;
        default:
            break;
    }
    return 0;
}
