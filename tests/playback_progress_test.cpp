// The progress record of a running playback, as the page's progress bar reads it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "engine/playback_run.h"
#include "platform/fake/fake_pointer_controller.h"
#include "support/event_builders.h"

namespace kestrova {
namespace {

using testing::move;

struct Seen {
    std::size_t event_index;
    std::size_t event_count;
    int loop_count;
    bool operator==(const Seen&) const = default;
};

TEST(PlaybackProgressTest, FollowsEveryEventAndIterationAndClearsAtTheEnd) {
    reset_app_state();
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events = std::make_shared<EventList>(
            EventList{move(10, 10, 0.1), move(300, 10, 0.2), move(300, 300, 0.3)});
        state.loop_enabled = true;
    }
    set_pointer_controller_factory(
        [] { return std::make_unique<platform::fake::FakePointerController>(); });
    // Every wait of the worker looks at the progress; the third event of the second
    // iteration stops the playback.
    std::vector<Seen> seen;
    set_playback_wait_function([&seen](double) {
        const PlaybackProgress progress = playback_progress();
        if (!progress.playing) return;  // after the stop
        const Seen now{progress.event_index, progress.event_count, progress.loop_count};
        if (seen.empty() || !(seen.back() == now)) seen.push_back(now);
        if (now == Seen{3, 3, 2}) stop_playback();
    });

    play_macro();
    set_playback_wait_function({});

    const std::vector<Seen> expected{{1, 3, 1}, {2, 3, 1}, {3, 3, 1},
                                     {1, 3, 2}, {2, 3, 2}, {3, 3, 2}};
    // The pause between iterations is seen at the end of the first one.
    EXPECT_EQ(seen, expected);
    const PlaybackProgress after = playback_progress();
    EXPECT_FALSE(after.playing);
    EXPECT_EQ(after.event_index, 0u);
    EXPECT_EQ(after.loop_count, 0);
    reset_app_state();
}

}  // namespace
}  // namespace kestrova
