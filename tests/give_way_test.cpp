// Giving way: a person's hand on a pointing device, as the platform reports it, ends the
// playback's moves; nothing else does.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "engine/give_way.h"
#include "engine/own_keys.h"
#include "platform/fake/fake_hands.h"
#include "platform/fake/fake_pointer_controller.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeHands;
using platform::fake::FakePointerController;

TEST(GiveWay, AHandStopsEveryLaterMoveButNotAButtonRelease) {
    FakePointerController screen;
    HandWatch hands([] { return true; });
    PointerWatch watch(screen, hands);
    watch.move_to(10, 10);
    hands.device_input_seen();
    watch.move_to(20, 20);
    watch.release(platform::MouseButton::left);
    EXPECT_TRUE(watch.gave_way());
    EXPECT_EQ(screen.operation_texts(), (std::vector<std::string>{"move 10,10", "release left"}));
}

// A program that moves the pointer by itself (a warp) is no hand: only device input counts.
TEST(GiveWay, APointerMovedWithoutDeviceInputIsNoHand) {
    FakePointerController screen;
    HandWatch hands([] { return true; });
    PointerWatch watch(screen, hands);
    watch.move_to(10, 10);
    screen.move_to(600, 300);  // the warp
    watch.move_to(20, 20);
    EXPECT_FALSE(watch.gave_way());
    EXPECT_EQ(screen.operation_texts(),
              (std::vector<std::string>{"move 10,10", "move 600,300", "move 20,20"}));
}

// The preference is read when the input comes, so a change during a playback counts.
TEST(GiveWay, DeviceInputCountsOnlyWhileGivingWayIsOn) {
    std::atomic<bool> giving_way{false};
    HandWatch hands([&] { return giving_way.load(); });
    hands.device_input_seen();
    EXPECT_FALSE(hands.hand_seen());
    giving_way = true;
    hands.device_input_seen();
    EXPECT_TRUE(hands.hand_seen());
    giving_way = false;
    EXPECT_TRUE(hands.hand_seen()) << "a hand once seen is kept";
}

TEST(GiveWay, TheWatchThreadReportsHandsAndEndsWithIt) {
    FakeHands fake;
    HandWatch hands([] { return true; });
    {
        DeviceInputThread thread(fake.new_watch(), hands);
        ASSERT_TRUE(fake.touch());
        EXPECT_TRUE(hands.hand_seen());
    }
    EXPECT_EQ(fake.watches_running(), 0);
}

// No watch at all (no display, no hook) plays on as if no hand ever came.
TEST(GiveWay, AWatchThatCannotRunLeavesThePlaybackPlaying) {
    class BrokenWatch final : public platform::DeviceInputWatch {
      public:
        void run(const std::function<void()>&) override {
            throw std::runtime_error("no XInput extension");
        }
        void stop() override {}
    };
    HandWatch hands([] { return true; });
    { DeviceInputThread thread(std::make_unique<BrokenWatch>(), hands); }
    { DeviceInputThread thread(nullptr, hands); }
    EXPECT_FALSE(hands.hand_seen());
}

// The keys the playback sends come back through the keyboard hook; they are known as its own
// while held, and for a while after their release, since the hook runs behind.
TEST(OwnKeys, ThePlaybacksKeysAreKnownUntilTheHookSeesTheirRelease) {
    FakePointerController keyboard;
    HandWatch hands([] { return false; });
    PointerWatch watch(keyboard, hands);
    EXPECT_FALSE(is_own_key_press("F7"));
    watch.press_key("F7");
    EXPECT_TRUE(is_own_key_press("F7"));
    EXPECT_TRUE(is_own_key_press("F7")) << "the system's auto-repeat";
    EXPECT_TRUE(is_own_key_release("F7")) << "a release while held";
    watch.release_key("F7");
    EXPECT_TRUE(is_own_key_press("F7")) << "the press, seen late";
    EXPECT_TRUE(is_own_key_release("F7"));
    EXPECT_FALSE(is_own_key_press("F7")) << "after the release the hook has seen";
    EXPECT_FALSE(is_own_key_press("F8"));
}

}  // namespace
}  // namespace kestrova
