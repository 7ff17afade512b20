// The path preview: the playback engine's own walk on a recording pointer, bounded, and
// without touching the real pointer, the clock or the playback state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "engine/playback_preview.h"
#include "platform/fake/fake_pointer_controller.h"
#include "support/event_builders.h"

namespace kestrova {
namespace {

using testing::move;
Event click(const char* type, double x, double y, double at_s) {
    return {{"type", type}, {"x", x}, {"y", y}, {"button", "Button.left"}, {"timestamp", at_s}};
}

bool same(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}

class PlaybackPreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        // The preview must never ask for the real pointer.
        set_pointer_controller_factory([this] {
            ++real_pointers_asked_;
            return std::make_unique<platform::fake::FakePointerController>();
        });
    }
    void TearDown() override { reset_app_state(); }

    static void set_macro(EventList events) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events = std::make_shared<EventList>(std::move(events));
    }
    static void set_movement_offset(double percent) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.settings.movement_offset_percent = percent;
    }

    EngineRandomSource random_{42};
    int real_pointers_asked_ = 0;
};

TEST_F(PlaybackPreviewTest, AtInitialSettingsRetracesTheRecordingWithoutWaiting) {
    // Gaps of many minutes: a preview that slept would never finish.
    set_macro({move(100, 100, 500), move(400, 100, 1000), click("click_press", 400, 100, 1100),
               click("click_release", 400, 100, 1100.5), move(403, 102, 1200)});

    const PlaybackPreview preview = preview_playback({.iterations = 2}, random_);

    EXPECT_EQ(preview.event_count, 5u);
    EXPECT_EQ(preview.events_previewed, 5u);
    EXPECT_FALSE(preview.cut_at_max_points);
    ASSERT_EQ(preview.recorded.path.size(), 3u);
    EXPECT_TRUE(same(preview.recorded.path[1], {400, 100}));
    ASSERT_EQ(preview.recorded.clicks.size(), 1u);

    ASSERT_EQ(preview.iterations.size(), 2u);
    for (const PreviewTrace& trace : preview.iterations) {
        // Every recorded target is reached, in order, and the press lands on its point.
        auto at = trace.path.begin();
        for (const Point target : preview.recorded.path) {
            at = std::find_if(at, trace.path.end(), [&](Point p) { return same(p, target); });
            ASSERT_NE(at, trace.path.end()) << "target " << target.x << "," << target.y;
        }
        ASSERT_EQ(trace.clicks.size(), 1u);
        EXPECT_TRUE(same(trace.clicks[0], {400, 100}));
        // 300 px eased over 15 steps: points in between, not a jump.
        EXPECT_GE(trace.path.size(), 14u);
        EXPECT_GE(trace.duration_s, 1200.0);
        EXPECT_LT(trace.duration_s, 1201.0);
    }
    EXPECT_EQ(real_pointers_asked_, 0);
    const auto status = get_status();
    EXPECT_EQ(status["playing"], false);
    EXPECT_EQ(status["loop_count"], 0);
}

TEST_F(PlaybackPreviewTest, DisplacementIsDrawnAfreshForEveryIteration) {
    set_macro({move(100, 100, 0.1), move(600, 400, 0.5), move(900, 100, 1.0), move(200, 700, 1.5)});
    set_movement_offset(100);

    const PlaybackPreview preview = preview_playback({.iterations = 2}, random_);

    ASSERT_EQ(preview.iterations.size(), 2u);
    const auto& first = preview.iterations[0].path;
    const auto& second = preview.iterations[1].path;
    const bool all_targets_hit =
        std::all_of(preview.recorded.path.begin(), preview.recorded.path.end(), [&](Point target) {
            return std::any_of(first.begin(), first.end(),
                               [&](Point p) { return same(p, target); });
        });
    EXPECT_FALSE(all_targets_hit);
    EXPECT_FALSE(std::equal(first.begin(), first.end(), second.begin(), second.end(), same));
}

TEST_F(PlaybackPreviewTest, ALargeMacroIsPreviewedFromItsFirstEventsWithinThePointBudget) {
    EventList events;
    for (int i = 0; i < 12; ++i) events.push_back(move(i % 2 == 0 ? 0 : 2000, 500, 0.1 * i));
    set_macro(events);

    const PlaybackPreview by_events = preview_playback({.iterations = 1, .max_events = 5}, random_);
    EXPECT_EQ(by_events.event_count, 12u);
    EXPECT_EQ(by_events.events_previewed, 5u);
    EXPECT_EQ(by_events.recorded.path.size(), 5u);

    // An iteration is 1 + 11 moves of 2000 px, 99 points each: 1090 points.
    const PlaybackPreview by_points =
        preview_playback({.iterations = 3, .max_points = 1500}, random_);
    EXPECT_TRUE(by_points.cut_at_max_points);
    ASSERT_EQ(by_points.iterations.size(), 2u);
    EXPECT_EQ(by_points.iterations[0].path.size(), 1090u);
    EXPECT_EQ(by_points.iterations[1].path.size(), 410u);
}

TEST_F(PlaybackPreviewTest, AnEmptyMacroHasNothingToPreview) {
    const PlaybackPreview preview = preview_playback({}, random_);
    EXPECT_EQ(preview.event_count, 0u);
    EXPECT_TRUE(preview.iterations.empty());
    EXPECT_TRUE(preview.recorded.path.empty());
}

}  // namespace
}  // namespace kestrova
