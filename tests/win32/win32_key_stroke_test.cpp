// Virtual keys to key strokes, through the US layout.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/win32_key_stroke.h"

namespace kestrova {
namespace {

using platform::win32::KeyDown;

struct VirtualKeyCase {
    const char* name;
    DWORD virtual_key;
    DWORD scan_code;  // 0: the layout's own for the key
    bool extended;
    bool shift;
    bool control;
    bool alt;
    bool caps_lock;
    const char* named_key;
    const char* character;
};

void PrintTo(const VirtualKeyCase& row, std::ostream* out) {
    *out << row.name;
}

class VirtualKeyStrokes : public ::testing::TestWithParam<VirtualKeyCase> {};

TEST_P(VirtualKeyStrokes, NameAndCharacter) {
    const VirtualKeyCase& row = GetParam();
    KeyDown key;
    key.virtual_key = row.virtual_key;
    key.layout = LoadKeyboardLayoutW(L"00000409", 0);
    ASSERT_NE(key.layout, nullptr);
    key.scan_code = row.scan_code != 0
                        ? row.scan_code
                        : MapVirtualKeyExW(row.virtual_key, MAPVK_VK_TO_VSC, key.layout);
    key.extended = row.extended;
    key.shift = row.shift;
    key.control = row.control;
    key.alt = row.alt;
    key.caps_lock = row.caps_lock;
    const platform::KeyStroke stroke = platform::win32::key_stroke_for_key_down(key);
    EXPECT_EQ(stroke.named_key, row.named_key);
    EXPECT_EQ(stroke.character, row.character);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VirtualKeyStrokes,
    ::testing::Values(
        VirtualKeyCase{"f1", VK_F1, 0, false, false, false, false, false, "VK_F1", ""},
        VirtualKeyCase{"f24", VK_F24, 0, false, false, false, false, false, "VK_F24", ""},
        VirtualKeyCase{"escape", VK_ESCAPE, 0, false, false, false, false, false, "VK_ESCAPE", ""},
        VirtualKeyCase{"enter_types_no_control_character", VK_RETURN, 0, false, false, false, false,
                       false, "VK_RETURN", ""},
        VirtualKeyCase{"page_up", VK_PRIOR, 0, true, false, false, false, false, "VK_PRIOR", ""},
        VirtualKeyCase{"space", VK_SPACE, 0, false, false, false, false, false, "VK_SPACE", " "},
        VirtualKeyCase{"letter", 'A', 0, false, false, false, false, false, "", "a"},
        VirtualKeyCase{"shifted_letter", 'A', 0, false, true, false, false, false, "", "A"},
        VirtualKeyCase{"caps_lock_letter", 'A', 0, false, false, false, false, true, "", "A"},
        VirtualKeyCase{"control_letter_as_on_x", 'A', 0, false, false, true, false, false, "", "a"},
        VirtualKeyCase{"shifted_digit", '1', 0, false, true, false, false, false, "", "!"},
        VirtualKeyCase{"punctuation", VK_OEM_2, 0, false, false, false, false, false, "VK_OEM_2",
                       "/"},
        VirtualKeyCase{"keypad_digit", VK_NUMPAD5, 0, false, false, false, false, false,
                       "VK_NUMPAD5", "5"},
        VirtualKeyCase{"generic_shift_left", VK_SHIFT, 0x2a, false, false, false, false, false,
                       "VK_LSHIFT", ""},
        VirtualKeyCase{"generic_shift_right", VK_SHIFT, 0x36, false, false, false, false, false,
                       "VK_RSHIFT", ""},
        VirtualKeyCase{"generic_control_right", VK_CONTROL, 0x1d, true, false, false, false, false,
                       "VK_RCONTROL", ""},
        VirtualKeyCase{"generic_alt_left", VK_MENU, 0x38, false, false, false, false, false,
                       "VK_LMENU", ""},
        VirtualKeyCase{"sided_modifier", VK_RMENU, 0x38, true, false, false, false, false,
                       "VK_RMENU", ""},
        VirtualKeyCase{"unnamed_media_key", VK_VOLUME_MUTE, 0, true, false, false, false, false, "",
                       ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kestrova
