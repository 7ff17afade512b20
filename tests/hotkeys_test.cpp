// Key texts, the hotkey handler and the bindings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "control/hotkeys.h"
#include "control/key_text.h"
#include "control/keybinds.h"
#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "engine/own_keys.h"
#include "engine/playback.h"
#include "platform/backend.h"
#include "platform/fake/fake_pointer_controller.h"
#include "platform/file_system.h"
#include "platform/key_names.h"
#include "platform/x11/x11_key_stroke.h"
#include "platform/x11/x11_recorded_key.h"
#include "support/captured_console.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::KeyStroke;
namespace fs = std::filesystem;

struct KeyTextCase {
    const char* name;
    KeyStroke stroke;
    std::optional<std::string> expected;
};

class KeyTexts : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(KeyTexts, FollowTheTableThenTheCharacter) {
    EXPECT_EQ(key_text(GetParam().stroke), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyTexts,
    ::testing::Values(KeyTextCase{"function_key", {"F2", "", "", {}}, "F2"},
                      KeyTextCase{"function_key_24", {"F24", "", "", {}}, "F24"},
                      KeyTextCase{"space_by_name_not_character", {"space", " ", "", {}}, "SPACE"},
                      KeyTextCase{"letter_upper_cased", {"a", "a", "", {}}, "A"},
                      KeyTextCase{"shifted_symbol", {"exclam", "!", "", {}}, "!"},
                      KeyTextCase{"right_modifier", {"Control_R", "", "", {}}, "CTRL"},
                      KeyTextCase{"keypad_enter", {"KP_Enter", "", "", {}}, "ENTER"},
                      KeyTextCase{"page_down", {"Next", "", "", {}}, "PAGE_DOWN"},
                      KeyTextCase{
                          "non_ascii_character_kept", {"eacute", "\xc3\xa9", "", {}}, "\xc3\xa9"},
                      KeyTextCase{"unknown_named_key", {"XF86AudioMute", "", "", {}}, std::nullopt},
                      KeyTextCase{"nothing", {"", "", "", {}}, std::nullopt},
                      KeyTextCase{"windows_function_key", {"VK_F2", "", "", {}}, "F2"},
                      KeyTextCase{"windows_function_key_24", {"VK_F24", "", "", {}}, "F24"},
                      KeyTextCase{"windows_space", {"VK_SPACE", " ", "", {}}, "SPACE"},
                      KeyTextCase{"windows_page_up", {"VK_PRIOR", "", "", {}}, "PAGE_UP"},
                      KeyTextCase{"windows_right_modifier", {"VK_RCONTROL", "", "", {}}, "CTRL"},
                      KeyTextCase{"windows_keypad_digit", {"VK_NUMPAD5", "5", "", {}}, "5"},
                      KeyTextCase{"windows_letter", {"", "q", "", {}}, "Q"}),
    [](const auto& row) { return std::string(row.param.name); });

struct KeysymCase {
    const char* name;
    unsigned long keysym;
    KeyStroke stroke;
};

class KeysymStrokes : public ::testing::TestWithParam<KeysymCase> {};

// Run under the leak checker too: Xlib's names of Unicode keysyms were fresh allocations.
TEST_P(KeysymStrokes, NameAndCharacterAsTheHookReportsThem) {
    const KeyStroke stroke = platform::x11::key_stroke_for_keysym(GetParam().keysym);
    EXPECT_EQ(stroke.named_key, GetParam().stroke.named_key);
    EXPECT_EQ(stroke.character, GetParam().stroke.character);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeysymStrokes,
    ::testing::Values(
        KeysymCase{"function_key", 0xffbf, {"F2", "", "", {}}},
        KeysymCase{"latin_letter", 0x61, {"a", "a", "", {}}},
        KeysymCase{"latin1_letter", 0xe9, {"eacute", "\xc3\xa9", "", {}}},
        KeysymCase{"keypad_digit", 0xffb5, {"KP_5", "5", "", {}}},
        KeysymCase{"unicode_above_bmp", 0x101f40d, {"U0001F40D", "\xf0\x9f\x90\x8d", "", {}}},
        KeysymCase{"unicode_latin1", 0x10000e9, {"", "\xc3\xa9", "", {}}},
        KeysymCase{"unicode_surrogate", 0x100d800, {"UD800", "", "", {}}},
        KeysymCase{"unicode_past_the_last", 0x1110000, {"", "", "", {}}},
        KeysymCase{"unknown", 0xfffffe, {"", "", "", {}}}),
    [](const auto& row) { return std::string(row.param.name); });

// The name a recording gives the key a keysym is on (without modifiers), and the keysym
// playback presses for that name: the same key again.
struct RecordedKeyCase {
    const char* name;
    unsigned long keysym;
    const char* recorded;
    unsigned long replayed;
};

class RecordedKeys : public ::testing::TestWithParam<RecordedKeyCase> {};

TEST_P(RecordedKeys, NameTheKeyAndPressItAgain) {
    const RecordedKeyCase& c = GetParam();
    if (c.keysym != 0) {
        EXPECT_EQ(platform::recorded_key_name(platform::x11::key_stroke_for_keysym(c.keysym)),
                  c.recorded);
    }
    EXPECT_EQ(platform::x11::keysym_for_recorded_key(c.recorded), c.replayed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordedKeys,
    ::testing::Values(RecordedKeyCase{"named_key_by_its_key_text", 0xffe1, "SHIFT", 0xffe1},
                      RecordedKeyCase{"right_shift_replays_as_the_left", 0xffe2, "SHIFT", 0xffe1},
                      RecordedKeyCase{"return", 0xff0d, "ENTER", 0xff0d},
                      RecordedKeyCase{"letter", 0x61, "a", 0x61},
                      RecordedKeyCase{"capital_letter_is_lower_cased", 0x41, "a", 0x61},
                      RecordedKeyCase{"digit", 0x31, "1", 0x31},
                      RecordedKeyCase{"punctuation", 0x2d, "-", 0x2d},
                      RecordedKeyCase{"latin1_letter", 0xe9, "\xc3\xa9", 0xe9},
                      RecordedKeyCase{"legacy_keysym_keeps_its_name", 0x6d6, "Cyrillic_zhe", 0x6d6},
                      RecordedKeyCase{"other_character_by_its_unicode_keysym", 0, "\xd0\xb6",
                                      0x1000436},
                      RecordedKeyCase{"keypad_digit_is_its_character", 0xffb5, "5", 0x35},
                      RecordedKeyCase{"key_without_text_keeps_the_keysym_name", 0x1008ff12,
                                      "XF86AudioMute", 0x1008ff12},
                      RecordedKeyCase{"another_system_name_presses_nothing", 0, "VK_1B", 0},
                      RecordedKeyCase{"two_characters_press_nothing", 0, "ab", 0},
                      RecordedKeyCase{"control_character_presses_nothing", 0, "\x01", 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(KeyTextTable, OneTextPerNameAndPerBrowserKey) {
    std::map<std::string, std::string> text_of_browser_key;
    std::set<std::string> x11_names;
    std::set<std::string> windows_names;
    std::set<std::string> texts_with_browser_key;
    for (const NamedKey& key : named_keys()) {
        const std::string text = key.key_text;
        EXPECT_EQ(text, upper_case_ascii(text));
        EXPECT_TRUE(x11_names.insert(key.x11_keysym).second) << key.x11_keysym;
        if (*key.windows_key != '\0') {
            EXPECT_TRUE(windows_names.insert(key.windows_key).second) << key.windows_key;
        }
        if (*key.browser_key == '\0') continue;
        auto [it, fresh] = text_of_browser_key.emplace(key.browser_key, text);
        EXPECT_TRUE(fresh) << "browser key \"" << key.browser_key << "\" listed twice";
        texts_with_browser_key.insert(text);
    }
    // The page can produce every text of the table.
    for (const NamedKey& key : named_keys())
        EXPECT_TRUE(texts_with_browser_key.count(key.key_text)) << key.key_text;
    for (int n = 1; n <= 24; ++n)
        EXPECT_EQ(text_of_browser_key["F" + std::to_string(n)], "F" + std::to_string(n));
    // One hook's name never stands for another key in the other's column.
    for (const std::string& name : windows_names) EXPECT_FALSE(x11_names.count(name)) << name;
}

TEST(KeyTextTable, JsonCarriesTheWholeTable) {
    const auto json = key_text_table_json();
    ASSERT_EQ(json["keys"].size(), named_keys().size());
    EXPECT_EQ(json["keys"][0].dump(),
              R"({"key_text":"F1","x11_keysym":"F1","windows_key":"VK_F1","browser_key":"F1"})");
    EXPECT_TRUE(json["character_rule"].is_string());
}

class HotkeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        folder_ = fs::temp_directory_path() /
                  ("kestrova-hotkeys-" + std::to_string(platform::current_process_id()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        AppPaths paths;
        paths.USER_DATA_DIR = folder_;
        paths.MACROS_DIR = folder_ / "saved_macros";
        paths.KEYBINDS_FILE = folder_ / "keybinds.json";
        set_app_paths(paths);
        set_pointer_controller_factory([this] {
            return std::make_unique<platform::fake::FakePointerController>(pointer_log_);
        });
        set_playback_wait_function([](double) {});
    }
    void TearDown() override {
        EXPECT_TRUE(wait_for_playback_workers(10s));
        set_playback_wait_function(nullptr);
        set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
        reset_app_state();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    static void use_keybinds(const nlohmann::ordered_json& keybinds) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.keybinds = keybinds;
    }
    // Presses a key and returns what the handler wrote to the console, after any playback
    // it started has ended.
    static std::string press(const KeyStroke& key) {
        capture_console_stdout();
        on_key_press(key);
        EXPECT_TRUE(wait_for_playback_workers(10s));
        return captured_console_stdout();
    }
    static std::string first_line(const std::string& output) {
        return output.substr(0, output.find('\n'));
    }

    fs::path folder_;
    platform::ScreenPoint pointer_log_{};
};

struct HandlerCase {
    const char* name;
    const char* keybinds;  // as loaded from the file
    bool recording, playing, has_macro;
    KeyStroke key;
    const char* first_line;  // "" for no output
    bool recording_after, playing_after, played;
};

class HotkeyHandler : public HotkeyTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HotkeyHandler, ActsAsTheBindingsSay) {
    const HandlerCase& c = GetParam();
    use_keybinds(nlohmann::ordered_json::parse(c.keybinds));
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recording = c.recording;
        state.playing = c.playing;
        if (c.has_macro)
            state.recorded_events = std::make_shared<EventList>(
                EventList{{{"type", "move"}, {"x", 1}, {"y", 1}, {"timestamp", 0.0}}});
    }
    const std::string output = press(c.key);
    EXPECT_EQ(first_line(output), c.first_line) << output;
    const auto status = get_status();
    EXPECT_EQ(status["recording"], c.recording_after);
    EXPECT_EQ(status["playing"], c.playing_after);
    EXPECT_EQ(output.find("Playing macro...") != std::string::npos, c.played) << output;
    if (c.playing && !c.playing_after) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        EXPECT_TRUE(state.stop_playback);
    }
}

constexpr const char* DEFAULTS = R"({"record_key":"F2","playback_key":"F3"})";

INSTANTIATE_TEST_SUITE_P(Table, HotkeyHandler,
                         ::testing::Values(HandlerCase{"record_key_starts_recording",
                                                       DEFAULTS,
                                                       false,
                                                       false,
                                                       false,
                                                       {"F2", "", "", {}},
                                                       "F2 pressed - toggling recording",
                                                       true,
                                                       false,
                                                       false},
                                           HandlerCase{"record_key_stops_recording",
                                                       DEFAULTS,
                                                       true,
                                                       false,
                                                       true,
                                                       {"F2", "", "", {}},
                                                       "F2 pressed - toggling recording",
                                                       false,
                                                       false,
                                                       false},
                                           HandlerCase{"lower_case_binding_matches",
                                                       R"({"record_key":"f6"})",
                                                       false,
                                                       false,
                                                       false,
                                                       {"F6", "", "", {}},
                                                       "F6 pressed - toggling recording",
                                                       true,
                                                       false,
                                                       false},
                                           HandlerCase{"rebound_record_key_frees_f2",
                                                       R"({"record_key":"F6"})",
                                                       false,
                                                       false,
                                                       false,
                                                       {"F2", "", "", {}},
                                                       "",
                                                       false,
                                                       false,
                                                       false},
                                           HandlerCase{"missing_playback_binding_falls_back_to_f3",
                                                       R"({"record_key":"F6"})",
                                                       false,
                                                       false,
                                                       true,
                                                       {"F3", "", "", {}},
                                                       "F3 pressed - starting playback",
                                                       false,
                                                       false,
                                                       true},
                                           HandlerCase{"character_binding",
                                                       R"({"record_key":"q"})",
                                                       false,
                                                       false,
                                                       false,
                                                       {"q", "q", "", {}},
                                                       "Q pressed - toggling recording",
                                                       true,
                                                       false,
                                                       false},
                                           HandlerCase{"playback_key_with_empty_macro_does_nothing",
                                                       DEFAULTS,
                                                       false,
                                                       false,
                                                       false,
                                                       {"F3", "", "", {}},
                                                       "",
                                                       false,
                                                       false,
                                                       false},
                                           HandlerCase{"playback_key_while_recording_does_nothing",
                                                       DEFAULTS,
                                                       true,
                                                       false,
                                                       true,
                                                       {"F3", "", "", {}},
                                                       "",
                                                       true,
                                                       false,
                                                       false},
                                           HandlerCase{
                                               "playback_key_stops_playback_even_while_recording",
                                               DEFAULTS,
                                               true,
                                               true,
                                               true,
                                               {"F3", "", "", {}},
                                               "F3 pressed - stopping playback",
                                               true,
                                               false,
                                               false},
                                           HandlerCase{"empty_playback_binding_matches_no_key",
                                                       R"({"playback_key":""})",
                                                       false,
                                                       false,
                                                       true,
                                                       {"F3", "", "", {}},
                                                       "",
                                                       false,
                                                       false,
                                                       false},
                                           HandlerCase{"same_key_for_both_only_records",
                                                       R"({"record_key":"F4","playback_key":"F4"})",
                                                       false,
                                                       false,
                                                       true,
                                                       {"F4", "", "", {}},
                                                       "F4 pressed - toggling recording",
                                                       true,
                                                       false,
                                                       false},
                                           HandlerCase{"mark_key_outside_a_recording_does_nothing",
                                                       DEFAULTS,
                                                       false,
                                                       false,
                                                       true,
                                                       {"F4", "", "", {}},
                                                       "",
                                                       false,
                                                       false,
                                                       false},
                                           HandlerCase{"key_without_text_does_nothing",
                                                       DEFAULTS,
                                                       false,
                                                       false,
                                                       true,
                                                       {"XF86AudioMute", "", "", {}},
                                                       "",
                                                       false,
                                                       false,
                                                       false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(HotkeyTest, HeldRecordKeyTogglesWithEveryRepeat) {
    for (int i = 0; i < 3; ++i) press({"F2", "", "", {}});
    EXPECT_TRUE(get_status()["recording"]);
    press({"F2", "", "", {}});
    EXPECT_FALSE(get_status()["recording"]);
}

// A playback's own press of the playback key (a macro holding it) stops nothing, and the
// release that follows it is the playback's too.
TEST_F(HotkeyTest, ThePlaybacksOwnPressOfThePlaybackKeyIsNoHotkey) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.playing = true;
        state.recorded_events = std::make_shared<EventList>(
            EventList{{{"type", "move"}, {"x", 1}, {"y", 1}, {"timestamp", 0.0}}});
    }
    note_own_key_press("F3");
    EXPECT_EQ(press({"F3", "", "F3", {}}), "");
    EXPECT_TRUE(get_status()["playing"]);
    note_own_key_release("F3");
    on_key_release({"F3", "", "F3", {}});
    EXPECT_FALSE(is_own_key_press("F3")) << "the hook has seen the release";
    EXPECT_EQ(first_line(press({"F3", "", "F3", {}})), "F3 pressed - stopping playback");
}

// Hotkeys start and stop a recording with keys on and are never in it, nor are their
// releases (the record key's release comes while recording); every other key is.
TEST_F(HotkeyTest, HotkeysAreNeverRecordedAndOtherKeysAre) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences.record_keys = true;
    }
    const KeyStroke record_key{"F2", "", "F2", {1, 1}};
    const KeyStroke playback_key{"F3", "", "F3", {1, 1}};
    const KeyStroke capital_a{"A", "A", "a", {5, 6}};
    press(record_key);
    ASSERT_TRUE(get_status()["recording"]);
    on_key_release(record_key);
    press(capital_a);
    on_key_release(capital_a);
    press(playback_key);
    on_key_release(playback_key);
    press(record_key);
    ASSERT_FALSE(get_status()["recording"]);
    on_key_release(record_key);

    std::vector<std::string> recorded;
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    for (Event event : *state.recorded_events) {
        event.erase("timestamp");
        recorded.push_back(event.dump());
    }
    EXPECT_EQ(recorded,
              (std::vector<std::string>{R"({"type":"key_press","x":5,"y":6,"key":"a"})",
                                        R"({"type":"key_release","x":5,"y":6,"key":"a"})"}));
}

// Ctrl is held when the record key stops the recording: the recording ends with Ctrl's
// release, and neither the record key's press nor its release is in it.
TEST_F(HotkeyTest, StoppedWithCtrlHeldTheRecordingLetsGoOfCtrlAndHoldsNoHotkey) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences.record_keys = true;
    }
    const KeyStroke record_key{"F2", "", "F2", {1, 1}};
    const KeyStroke ctrl{"Control_L", "", "CTRL", {5, 6}};
    press(record_key);
    on_key_release(record_key);
    press(ctrl);
    press(record_key);
    ASSERT_FALSE(get_status()["recording"]);
    on_key_release(record_key);
    on_key_release(ctrl);

    std::vector<std::string> recorded;
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    for (Event event : *state.recorded_events) {
        event.erase("timestamp");
        recorded.push_back(event.dump());
    }
    EXPECT_EQ(recorded,
              (std::vector<std::string>{R"({"type":"key_press","x":5,"y":6,"key":"CTRL"})",
                                        R"({"type":"key_release","x":5,"y":6,"key":"CTRL"})"}));
}

class ScriptedKeyboardHook final : public platform::KeyboardHook {
  public:
    using KeyboardHook::run;
    void run(const platform::KeyboardHookCallbacks& callbacks) override {
        callbacks.on_press({"F2", "", "F2", {}});
        callbacks.on_release({"F2", "", "F2", {}});
        throw std::runtime_error("keyboard unplugged");
    }
    void stop() override {}
};

TEST_F(HotkeyTest, ListenerDeliversPressesAndEndsSilentlyWhenTheHookFails) {
    ScriptedKeyboardHook hook;
    capture_console_stdout();
    capture_console_stderr();
    EXPECT_NO_THROW(start_keyboard_listener(hook));
    EXPECT_EQ(captured_console_stderr(), "");
    EXPECT_EQ(first_line(captured_console_stdout()), "F2 pressed - toggling recording");
    EXPECT_TRUE(get_status()["recording"]);
}

// A hook that sees only what it grabs: notes every set of keys it is asked to grab, and
// rebinds a hotkey from inside run(), as the page would while it runs.
class GrabbingKeyboardHook final : public platform::KeyboardHook {
  public:
    using KeyboardHook::run;
    void run(const platform::KeyboardHookCallbacks&) override {
        ASSERT_TRUE(change_binding("playback", "f7").has_value());
    }
    void stop() override {}
    void grab_hotkeys(const platform::HotkeyKeys& keys) override { grabs.push_back(keys); }
    std::vector<platform::HotkeyKeys> grabs;
};

TEST_F(HotkeyTest, AHookIsGivenTheBindingsAtTheStartAndAfterEachRebinding) {
    GrabbingKeyboardHook hook;
    start_keyboard_listener(hook);
    EXPECT_EQ(hook.grabs, (std::vector<platform::HotkeyKeys>{
                              {{"record", "F2"}, {"playback", "F3"}, {"mark", "F4"}},
                              {{"record", "F2"}, {"playback", "F7"}, {"mark", "F4"}}}));
    // Once its run() has ended, the hook hears of no rebinding.
    ASSERT_TRUE(change_binding("record", "f8").has_value());
    EXPECT_EQ(hook.grabs.size(), 2u);
}

std::string file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(HotkeyTest, BindingsFileRoundTrip) {
    const fs::path file = app_paths().KEYBINDS_FILE;
    EXPECT_EQ(load_keybinds().dump(), R"({"record_key":"F2","playback_key":"F3","mark_key":"F4"})");
    EXPECT_FALSE(fs::exists(file)) << "the defaults alone are never written";

    std::ofstream(file) << R"({"record_key": "f6", "extra": 1})";
    use_keybinds(load_keybinds());
    EXPECT_EQ(first_line(press({"F6", "", "", {}})), "F6 pressed - toggling recording");

    ASSERT_TRUE(change_binding("playback", "f7").has_value());
    // A file from before the mark key was bindable gets its default on the next write.
    EXPECT_EQ(file_text(file),
              "{\n  \"record_key\": \"f6\",\n  \"extra\": 1,\n  \"mark_key\": "
              "\"F4\",\n  \"playback_key\": \"F7\"\n}");
    EXPECT_EQ(load_keybinds().dump(),
              R"({"record_key":"f6","extra":1,"mark_key":"F4","playback_key":"F7"})");
    EXPECT_FALSE(change_binding("pause", "F9").has_value());

    std::ofstream(file, std::ios::trunc) << "[1, 2";
    EXPECT_EQ(load_keybinds().dump(), R"({"record_key":"F2","playback_key":"F3","mark_key":"F4"})");
    EXPECT_EQ(file_text(file), "[1, 2") << "a damaged file stays untouched";
}

}  // namespace
}  // namespace kestrova
