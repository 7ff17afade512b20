// The keyboard hook under Wine: injected presses arrive (releases do not) with the names
// and characters that give the key table's texts.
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
                hook_->run([this](const KeyStroke& stroke) { deliveries_.add(stroke); });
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

    std::unique_ptr<platform::KeyboardHook> hook_;
    std::thread runner_;
    Deliveries<KeyStroke> deliveries_;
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

TEST(KeyboardHook, StopFromAnotherThreadEndsRun) {
    auto hook = platform::create_keyboard_hook();
    std::thread runner([&hook] { hook->run([](const KeyStroke&) {}); });
    hook->stop();
    runner.join();
}

}  // namespace
}  // namespace kestrova
