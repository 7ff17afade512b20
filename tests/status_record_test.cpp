#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/app_state.h"

namespace kestrova {
namespace {

using nlohmann::ordered_json;

class StatusRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_app_state(); }
    void TearDown() override { reset_app_state(); }

    static void set_events(const ordered_json& events) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        replace_events(state, std::make_shared<EventList>(events.begin(), events.end()));
    }
    static std::string events_version_text() {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        return std::to_string(state.events_version);
    }
};

TEST_F(StatusRecordTest, EmptyStateHasEveryFieldInOrder) {
    const ordered_json status = get_status();
    EXPECT_EQ(status.dump(),
              R"({"recording":false,"playing":false,"has_recording":false,"event_count":0,)"
              R"("clicks":0,"movements":0,"duration":0,"loop_enabled":false,"loop_count":0,)"
              R"("movement_offset_percent":0.0,"click_offset_percent":0.0,)"
              R"("speed_variance_percent":0.0,"pause_frequency_percent":0.0,)"
              R"("overshoot_intensity":0.0,"overshoot_frequency":0.0,"jitter_intensity":0.0,)"
              R"("playback_speed_percent":100.0,"random_movement_intensity":0.0,)"
              R"("repeat_times":0,"recorded_screen":null,"current_screen":null,)"
              R"("events_version":)" +
                  events_version_text() +
                  R"(,"color_waits":0,"waiting":null,"playback_serial":0,)"
                  R"("last_playback":null,"last_playback_serial":0,"input":"none"})");
    EXPECT_TRUE(status["duration"].is_number_integer());
}

TEST_F(StatusRecordTest, EndsWithTheRepeatCountBothScreensAndTheColourWaits) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences.repeat_times = 5;
        state.recorded_screen = platform::ScreenBox{-1920, 0, 3840, 1080};
        state.current_screen = platform::ScreenBox{0, 0, 1280, 720};
    }
    const std::string text = get_status().dump();
    EXPECT_TRUE(
        text.ends_with(R"("random_movement_intensity":0.0,"repeat_times":5,)"
                       R"("recorded_screen":{"width":3840,"height":1080,"left":-1920,"top":0},)"
                       R"("current_screen":{"width":1280,"height":720},)"
                       R"("events_version":)" +
                       events_version_text() +
                       R"(,"color_waits":0,"waiting":null,"playback_serial":0,)"
                       R"("last_playback":null,"last_playback_serial":0,"input":"none"})"))
        << text;
}

struct CountCase {
    const char* name;
    const char* events;
    int event_count;
    int clicks;
    int movements;
    const char* duration;
};

class StatusCounts : public StatusRecordTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(StatusCounts, CountsFollowEventTypes) {
    const CountCase& c = GetParam();
    set_events(ordered_json::parse(c.events));
    const ordered_json status = get_status();
    EXPECT_EQ(status["has_recording"], c.event_count > 0);
    EXPECT_EQ(status["event_count"], c.event_count);
    EXPECT_EQ(status["clicks"], c.clicks);
    EXPECT_EQ(status["movements"], c.movements);
    EXPECT_EQ(status["duration"].dump(), c.duration);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusCounts,
    ::testing::Values(
        CountCase{"one_move", R"([{"type":"move","x":1,"y":2,"timestamp":0.25}])", 1, 0, 1, "0.25"},
        CountCase{
            "press_release_press_is_one_click",
            R"([{"type":"click_press","timestamp":0.1},{"type":"click_release","timestamp":0.2},
                      {"type":"click_press","timestamp":0.3}])",
            3, 1, 0, "0.3"},
        CountCase{"two_full_clicks",
                  R"([{"type":"click_press","timestamp":1},{"type":"click_release","timestamp":2},
                      {"type":"click_press","timestamp":3},{"type":"click_release","timestamp":4}])",
                  4, 2, 0, "4"},
        CountCase{"ends_with_click_reports_its_timestamp",
                  R"([{"type":"move","timestamp":0.5},{"type":"click_press","timestamp":1.5}])", 2,
                  0, 1, "1.5"},
        CountCase{"unknown_type_counts_only_as_event",
                  R"([{"type":"scroll","timestamp":2.0},{"type":"move","timestamp":1.0}])", 2, 0, 1,
                  "1.0"},
        CountCase{"non_object_event_counts_only_as_event", R"([7])", 1, 0, 0, "0"},
        CountCase{"duration_is_stored_value_not_maximum",
                  R"([{"type":"move","timestamp":9.0},{"type":"move","timestamp":3.0}])", 2, 0, 2,
                  "3.0"}),
    [](const auto& row) { return std::string(row.param.name); });

// Polls between appends and replacements: each status describes the list as it stands.
TEST_F(StatusRecordTest, CountsFollowAppendsAndReplacementsBetweenPolls) {
    auto append = [](const char* event) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        append_event(state, ordered_json::parse(event));
    };
    auto counts = [] {
        const ordered_json status = get_status();
        return std::vector<int>{status["event_count"], status["clicks"], status["movements"]};
    };
    set_events(ordered_json::parse(R"([{"type":"move","timestamp":0.1}])"));
    EXPECT_EQ(counts(), (std::vector<int>{1, 0, 1}));
    append(R"({"type":"click_press","timestamp":0.2})");
    append(R"({"type":"click_release","timestamp":0.3})");
    EXPECT_EQ(counts(), (std::vector<int>{3, 1, 1}));
    EXPECT_EQ(counts(), (std::vector<int>{3, 1, 1}));
    // Colour waits are counted for the page's recording badge.
    append(R"({"type":"wait_color","timestamp":0.4})");
    EXPECT_EQ(counts(), (std::vector<int>{4, 1, 1}));
    EXPECT_EQ(get_status()["color_waits"], 1);
    // A new list of the same length: counted afresh, not taken for the old one.
    set_events(ordered_json::parse(
        R"([{"type":"scroll","timestamp":1},{"type":"move","timestamp":2},{"type":"move","timestamp":3}])"));
    EXPECT_EQ(counts(), (std::vector<int>{3, 0, 2}));
    reset_app_state();
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0}));
}

// Every change of the list gives a version never seen before, also a reset while a test holds
// the wall clock still; the status record carries it.
double still_clock() {
    return 4102444800.0;  // 2100-01-01, after any clock this test runs under
}

TEST_F(StatusRecordTest, EventsVersionGrowsWithEveryChangeOfTheList) {
    set_wall_clock_for_testing(still_clock);
    reset_app_state();
    std::vector<std::uint64_t> seen;
    const auto version = [&] {
        const ordered_json status = get_status();
        seen.push_back(status["events_version"].get<std::uint64_t>());
    };
    version();
    EXPECT_EQ(seen.back(), 4102444800000000u) << "starts from the wall clock in microseconds";
    set_events(ordered_json::parse(R"([{"type":"move","timestamp":0.1}])"));
    version();
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        append_event(state, ordered_json::parse(R"({"type":"move","timestamp":0.2})"));
    }
    version();
    set_events(ordered_json::array());
    version();
    reset_app_state();
    version();
    get_status();
    version();
    set_wall_clock_for_testing(nullptr);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end() - 1), seen.end() - 1)
        << "a change that kept its version";
    EXPECT_EQ(seen[seen.size() - 1], seen[seen.size() - 2]) << "a read is no change";
}

}  // namespace
}  // namespace kestrova
