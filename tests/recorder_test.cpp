#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/app_state.h"
#include "engine/recorder.h"
#include "platform/fake/fake_mouse_hook.h"

namespace kestrova {
namespace {

using platform::MouseButton;

double fake_now = 0;
double fake_clock() {
    return fake_now;
}

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        fake_now = 0.0;
        set_recording_clock_for_testing(fake_clock);
    }
    void TearDown() override {
        set_recording_clock_for_testing(nullptr);
        reset_app_state();
    }
    static EventList events() {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        return *state.recorded_events;
    }
};

// One step of input at a time offset from the start of the recording.
struct Input {
    double at_s;
    enum { move, press, release } kind;
    MouseButton button = MouseButton::left;
};

struct ThinningCase {
    const char* name;
    std::vector<Input> inputs;
    std::vector<std::string> kept;  // "type@timestamp" of each recorded event
};

class RecorderThinning : public RecorderTest, public ::testing::WithParamInterface<ThinningCase> {};

TEST_P(RecorderThinning, KeepsWhatTheRulesSay) {
    const ThinningCase& c = GetParam();
    start_recording();
    const double start = fake_now;
    for (const Input& input : c.inputs) {
        fake_now = start + input.at_s;
        if (input.kind == Input::move)
            on_move(10, 20);
        else
            on_click(10, 20, input.button, input.kind == Input::press);
    }
    std::vector<std::string> kept;
    char text[64];
    for (const Event& event : events()) {
        std::snprintf(text, sizeof text, "%s@%.3f", event["type"].get<std::string>().c_str(),
                      event["timestamp"].get<double>());
        kept.emplace_back(text);
    }
    EXPECT_EQ(kept, c.kept);
}

std::vector<Input> moves_every(double step_s, int count) {
    std::vector<Input> inputs;
    for (int i = 0; i < count; ++i) inputs.push_back({i * step_s, Input::move});
    return inputs;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecorderThinning,
    ::testing::Values(
        ThinningCase{"samples_20ms_apart_kept_at_most_every_50ms",
                     moves_every(0.02, 8),
                     {"move@0.000", "move@0.060", "move@0.120"}},
        ThinningCase{"sample_exactly_50ms_later_is_dropped",
                     {{0.25, Input::move}, {0.30, Input::move}, {0.31, Input::move}},
                     {"move@0.250", "move@0.310"}},
        ThinningCase{
            "first_move_after_click_always_kept",
            {{0.10, Input::move}, {0.11, Input::press}, {0.12, Input::move}, {0.13, Input::move}},
            {"move@0.100", "click_press@0.110", "move@0.120"}},
        ThinningCase{
            "middle_and_other_buttons_ignored",
            {{0.1, Input::press, MouseButton::other}, {0.2, Input::release, MouseButton::other}},
            {}},
        ThinningCase{"clicks_are_never_thinned",
                     {{0.1, Input::press}, {0.1, Input::release}, {0.1, Input::press}},
                     {"click_press@0.100", "click_release@0.100", "click_press@0.100"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RecorderTest, RightButtonIsNamedOnPressAndRelease) {
    start_recording();
    fake_now += 0.5;
    on_click(3, 4, MouseButton::right, true);
    on_click(3, 4, MouseButton::right, false);
    const EventList recorded = events();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].dump(),
              R"({"type":"click_press","x":3,"y":4,"button":"Button.right","timestamp":0.5})");
    EXPECT_EQ(recorded[1].dump(),
              R"({"type":"click_release","x":3,"y":4,"button":"Button.right","timestamp":0.5})");
}

// The wall clock jumps three hours ahead in the middle of a recording (NTP, a manual change):
// the recording runs on its own steady clock and writes the half second that really passed.
double wall_clock_three_hours_ahead() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() + 3 * 3600;
}

TEST_F(RecorderTest, WallClockStepDuringARecordingWritesNoGap) {
    start_recording();
    on_click(3, 4, MouseButton::left, true);
    set_wall_clock_for_testing(wall_clock_three_hours_ahead);
    fake_now += 0.5;
    on_click(3, 4, MouseButton::left, false);
    set_wall_clock_for_testing(nullptr);
    const EventList recorded = events();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1]["timestamp"], 0.5);
}

TEST(RecordingClock, IsTheSteadyClock) {
    using namespace std::chrono;
    const double before = duration<double>(steady_clock::now().time_since_epoch()).count();
    const double reading = recording_clock_seconds();
    const double after = duration<double>(steady_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

TEST_F(RecorderTest, FractionalPositionsKeepTheirFraction) {
    start_recording();
    on_move(10.5, -3.25);
    EXPECT_EQ(events().at(0).dump(), R"({"type":"move","x":10.5,"y":-3.25,"timestamp":0.0})");
}

TEST_F(RecorderTest, NothingIsRecordedWhileIdle) {
    on_move(1, 1);
    on_click(1, 1, MouseButton::left, true);
    EXPECT_TRUE(events().empty());
}

TEST_F(RecorderTest, StartingWhileRecordingKeepsEventsAndNewStartEmptiesMacro) {
    start_recording();
    on_move(1, 1);
    start_recording();
    EXPECT_EQ(events().size(), 1u);
    stop_recording();
    stop_recording();  // idle: nothing happens
    EXPECT_EQ(events().size(), 1u);
    toggle_recording();
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(get_status()["recording"]);
    toggle_recording();
    EXPECT_FALSE(get_status()["recording"]);
}

TEST_F(RecorderTest, ListenerDeliversHookInputAndSurvivesHookFailure) {
    platform::fake::FakeMouseHook hook;
    std::thread listener([&] { start_mouse_listener(hook); });
    start_recording();
    hook.inject_move(5, 6);
    hook.inject_button(5, 6, MouseButton::left, true);
    hook.inject_button(5, 6, MouseButton::left, false);
    hook.wait_until_delivered();
    hook.inject_failure("device unplugged");
    listener.join();  // returns instead of throwing
    EXPECT_EQ(events().size(), 3u);
}

}  // namespace
}  // namespace kestrova
