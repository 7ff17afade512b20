// The rule that tells someone else's hand on the pointer from the playback's own moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/give_way.h"
#include "platform/fake/fake_pointer_controller.h"

namespace kestrova {
namespace {

using platform::ScreenPoint;
using platform::fake::FakePointerController;

struct DetectionCase {
    ScreenPoint left_at;
    ScreenPoint now;
    bool moved;
};

TEST(GiveWay, APointerMoreThanAFewPixelsAwayWasMovedBySomeoneElse) {
    const DetectionCase cases[] = {
        {{100, 100}, {100, 100}, false},
        {{100, 100}, {103, 97}, false},  // within the tolerance on both axes
        {{100, 100}, {104, 100}, true},
        {{100, 100}, {100, 96}, true},
        {{0, 0}, {-4, 0}, true},  // monitors left of the primary have negative coordinates
        {{-1920, -200}, {-1920, -200}, false},
        {{1279, 1023}, {640, 512}, true},
    };
    for (const DetectionCase& c : cases)
        EXPECT_EQ(moved_by_someone_else(c.left_at, c.now), c.moved)
            << c.left_at.x << "," << c.left_at.y << " -> " << c.now.x << "," << c.now.y;
}

// A screen of 100 x 50 pixels that truncates and clamps what it is asked, as systems do.
class ClampingPointer final : public platform::PointerController {
  public:
    ScreenPoint position() override { return fake.position(); }
    void move_to(double x, double y) override {
        fake.move_to(std::clamp(std::trunc(x), 0.0, 99.0), std::clamp(std::trunc(y), 0.0, 49.0));
    }
    void press(platform::MouseButton button) override { fake.press(button); }
    void release(platform::MouseButton button) override { fake.release(button); }

    FakePointerController fake;
};

TEST(GiveWay, MovesTheSystemClampsOrRoundsAreThePlaybacksOwn) {
    ClampingPointer screen;
    PointerWatch watch(screen, [] { return true; });
    const ScreenPoint asked[] = {{-300, -300}, {50.9, 20.7}, {5000, 25}, {99.99, 49.99},
                                 {-1, 600},    {42, 42},     {1e9, -1e9}};
    for (const ScreenPoint& point : asked) {
        watch.move_to(point.x, point.y);
        EXPECT_FALSE(watch.someone_else_moved()) << point.x << "," << point.y;
    }
    EXPECT_EQ(screen.fake.operations().size(), std::size(asked));
}

TEST(GiveWay, AHandOnThePointerStopsEveryLaterMoveButNotAButtonRelease) {
    ClampingPointer screen;
    PointerWatch watch(screen, [] { return true; });
    watch.move_to(10, 10);
    screen.fake.move_to(60, 30);  // the person's hand
    watch.move_to(20, 20);
    watch.move_to(30, 30);
    watch.release(platform::MouseButton::left);
    EXPECT_TRUE(watch.gave_way());
    EXPECT_EQ(screen.fake.operation_texts(),
              (std::vector<std::string>{"move 10,10", "move 60,30", "release left"}));
}

TEST(GiveWay, WithGivingWayOffAHandChangesNothing) {
    ClampingPointer screen;
    PointerWatch watch(screen, [] { return false; });
    watch.move_to(10, 10);
    screen.fake.move_to(60, 30);
    watch.move_to(20, 20);
    EXPECT_FALSE(watch.someone_else_moved());
    EXPECT_EQ(screen.fake.operation_texts(),
              (std::vector<std::string>{"move 10,10", "move 60,30", "move 20,20"}));
}

TEST(GiveWay, TheFirstReadingIsWhereTheWatchStarts) {
    ClampingPointer screen;
    screen.fake.move_to(70, 40);
    PointerWatch watch(screen, [] { return true; });
    EXPECT_FALSE(watch.someone_else_moved());
    screen.fake.move_to(10, 40);
    EXPECT_TRUE(watch.someone_else_moved());
}

}  // namespace
}  // namespace kestrova
