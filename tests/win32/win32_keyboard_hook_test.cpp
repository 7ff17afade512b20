// The keyboard hook under Wine: injected presses arrive with the names and characters that
// give the key table's texts, releases arrive apart, and both carry the name a recording
// gives the key and the pointer's position; the controller's keys arrive as typed.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "control/key_text.h"
#include "platform/backend.h"
#include "win32_input_helpers.h"

namespace kestrova {
namespace {

using platform::KeyStroke;
using testing::Deliveries;

// Pressed to find out that the hook is in place; filtered out of what the tests see.
constexpr WORD PROBE_KEY = VK_F23;

class KeyboardHookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hook_ = platform::create_keyboard_hook();
        runner_ = std::thread([this] {
            try {
                hook_->run(platform::KeyboardHookCallbacks{
                    [this](const KeyStroke& stroke) { deliveries_.add(stroke); },
                    [this](const KeyStroke& stroke) { releases_.add(stroke); }});
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        });
        ASSERT_TRUE(testing::wait_for_hook(deliveries_, [] {
            testing::inject_key(PROBE_KEY, true);
            testing::inject_key(PROBE_KEY, false);
        }));
    }

    void TearDown() override {
        hook_->stop();
        runner_.join();
    }

    std::vector<KeyStroke> strokes_once_there_are(std::size_t count) {
        std::vector<KeyStroke> strokes;
        deliveries_.wait_until([&](const std::vector<KeyStroke>& events) {
            strokes.clear();
            for (const KeyStroke& stroke : events)
                if (stroke.named_key != "VK_F23") strokes.push_back(stroke);
            return strokes.size() >= count;
        });
        return strokes;
    }

    // The recorded names of the releases (the probe's left out), once there are `count`.
    std::vector<std::string> released_once_there_are(std::size_t count) {
        std::vector<std::string> names;
        releases_.wait_until([&](const std::vector<KeyStroke>& events) {
            names.clear();
            for (const KeyStroke& stroke : events)
                if (stroke.named_key != "VK_F23") names.push_back(stroke.recorded_key);
            return names.size() >= count;
        });
        return names;
    }

    std::unique_ptr<platform::KeyboardHook> hook_;
    std::thread runner_;
    Deliveries<KeyStroke> deliveries_;
    Deliveries<KeyStroke> releases_;
};

struct InjectedKeyCase {
    WORD virtual_key;
    bool shifted;
    const char* expected_text;
};

TEST_F(KeyboardHookTest, PressesGiveTheTablesKeyTexts) {
    const InjectedKeyCase cases[] = {
        {VK_F2, false, "F2"},
        {VK_F24, false, "F24"},
        {VK_ESCAPE, false, "ESCAPE"},
        {VK_PRIOR, false, "PAGE_UP"},
        {VK_SPACE, false, "SPACE"},
        {VK_RETURN, false, "ENTER"},
        {'Q', false, "Q"},
        {'7', false, "7"},
        {'1', true, "!"},
        {VK_NUMPAD5, false, "5"},
    };
    std::vector<std::string> expected;
    for (const InjectedKeyCase& row : cases) {
        if (row.shifted) {
            testing::inject_key(VK_LSHIFT, true);
            expected.push_back("SHIFT");
        }
        testing::inject_key(row.virtual_key, true);
        testing::inject_key(row.virtual_key, false);
        if (row.shifted) testing::inject_key(VK_LSHIFT, false);
        expected.push_back(row.expected_text);
    }
    const auto strokes = strokes_once_there_are(expected.size());
    std::vector<std::string> texts;
    for (const KeyStroke& stroke : strokes)
        texts.push_back(key_text(stroke).value_or("<none> " + stroke.named_key));
    EXPECT_EQ(texts, expected);
}

TEST_F(KeyboardHookTest, ReportsTheVirtualKeyNameAndTheCharacter) {
    testing::inject_key(VK_F13, true);
    testing::inject_key(VK_F13, false);
    testing::inject_key('K', true);
    testing::inject_key('K', false);
    const auto strokes = strokes_once_there_are(2);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].named_key, "VK_F13");
    EXPECT_EQ(strokes[0].character, "");
    EXPECT_EQ(strokes[1].named_key, "");
    EXPECT_EQ(strokes[1].character, "k");
}

// What a recording writes for each key: the key text of a named key, the character without
// the modifiers in lower case, or the virtual key's number for a key with neither.
TEST_F(KeyboardHookTest, PressesAndReleasesCarryTheRecordedNameAndThePointer) {
    const POINT at = testing::cursor_position();
    testing::inject_key(VK_LSHIFT, true);
    testing::inject_key('A', true);
    testing::inject_key('A', false);
    testing::inject_key('1', true);
    testing::inject_key('1', false);
    testing::inject_key(VK_LSHIFT, false);
    testing::inject_key(VK_OEM_MINUS, true);
    testing::inject_key(VK_OEM_MINUS, false);
    testing::inject_key(VK_RETURN, true);
    testing::inject_key(VK_RETURN, false);
    testing::inject_key(0xE8, true);  // unassigned: no name, no character
    testing::inject_key(0xE8, false);
    const std::vector<std::string> pressed = {"SHIFT", "a", "1", "-", "ENTER", "VK_E8"};
    const auto strokes = strokes_once_there_are(pressed.size());
    std::vector<std::string> names;
    for (const KeyStroke& stroke : strokes) {
        names.push_back(stroke.recorded_key);
        EXPECT_EQ(stroke.pointer.x, at.x);
        EXPECT_EQ(stroke.pointer.y, at.y);
    }
    EXPECT_EQ(names, pressed);
    EXPECT_EQ(released_once_there_are(6),
              (std::vector<std::string>{"a", "1", "SHIFT", "-", "ENTER", "VK_E8"}));
}

// The controller's keys by their recorded names reach the hook as the keys typed them:
// the modifier it holds counts for the next key.
TEST_F(KeyboardHookTest, ControllerKeysArriveAsTyped) {
    auto keys = platform::create_pointer_controller();
    keys->press_key("SHIFT");
    keys->press_key("a");
    keys->release_key("a");
    keys->release_key("SHIFT");
    keys->press_key("F5");
    keys->release_key("F5");
    keys->press_key("-");
    keys->release_key("-");
    keys->press_key("VK_E8");
    keys->release_key("VK_E8");
    keys->press_key("no such key");  // ignored
    const auto strokes = strokes_once_there_are(5);
    std::vector<std::string> texts;
    for (const KeyStroke& stroke : strokes)
        texts.push_back(key_text(stroke).value_or("<none> " + stroke.recorded_key));
    EXPECT_EQ(texts, (std::vector<std::string>{"SHIFT", "A", "F5", "-", "<none> VK_E8"}));
    EXPECT_EQ(released_once_there_are(5),
              (std::vector<std::string>{"a", "SHIFT", "F5", "-", "VK_E8"}));
}

TEST(KeyboardHook, StopFromAnotherThreadEndsRun) {
    auto hook = platform::create_keyboard_hook();
    std::thread runner([&hook] { hook->run([](const KeyStroke&) {}); });
    hook->stop();
    runner.join();
}

}  // namespace
}  // namespace kestrova
