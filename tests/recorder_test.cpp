#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/app_state.h"
#include "engine/event_rules.h"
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
            "other_buttons_ignored",
            {{0.1, Input::press, MouseButton::other}, {0.2, Input::release, MouseButton::other}},
            {}},
        ThinningCase{"release_of_a_button_held_before_the_start_is_dropped",
                     {{0.1, Input::release}, {0.2, Input::press}, {0.3, Input::release}},
                     {"click_press@0.200", "click_release@0.300"}},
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

// Keys, wheel notches and middle clicks as the preferences let them into a recording.
struct OptInInput {
    enum { key_press, key_release, scroll, middle_press, middle_release, left_press } kind;
    const char* key = "";
    int dx = 0, dy = 0;
};

struct OptInCase {
    const char* name;
    Preferences preferences;
    std::vector<OptInInput> inputs;
    std::vector<std::string> kept;  // each event's JSON text without its timestamp
};

class RecorderOptIn : public RecorderTest, public ::testing::WithParamInterface<OptInCase> {};

TEST_P(RecorderOptIn, KeepsOnlyWhatThePreferencesAskFor) {
    const OptInCase& c = GetParam();
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences = c.preferences;
    }
    start_recording();
    for (const OptInInput& input : c.inputs) {
        fake_now += 0.001;
        switch (input.kind) {
            case OptInInput::key_press:
                on_key(7, 8, input.key, true);
                break;
            case OptInInput::key_release:
                on_key(7, 8, input.key, false);
                break;
            case OptInInput::scroll:
                on_scroll(7, 8, input.dx, input.dy);
                break;
            case OptInInput::middle_press:
                on_click(7, 8, MouseButton::middle, true);
                break;
            case OptInInput::middle_release:
                on_click(7, 8, MouseButton::middle, false);
                break;
            case OptInInput::left_press:
                on_click(7, 8, MouseButton::left, true);
                break;
        }
    }
    std::vector<std::string> kept;
    for (Event event : events()) {
        EXPECT_TRUE(event["timestamp"].is_number());
        event.erase("timestamp");
        kept.push_back(event.dump());
    }
    EXPECT_EQ(kept, c.kept);
}

Preferences opted_in(bool keys, bool wheel, bool middle) {
    Preferences preferences;
    preferences.record_keys = keys;
    preferences.record_wheel = wheel;
    preferences.record_middle_button = middle;
    return preferences;
}

const std::vector<OptInInput> EVERY_KIND = {
    {OptInInput::key_press, "a"}, {OptInInput::key_release, "a"}, {OptInInput::scroll, "", 0, 1},
    {OptInInput::middle_press},   {OptInInput::middle_release},   {OptInInput::left_press}};

constexpr const char* LEFT_PRESS = R"({"type":"click_press","x":7,"y":8,"button":"Button.left"})";

INSTANTIATE_TEST_SUITE_P(
    Table, RecorderOptIn,
    ::testing::Values(
        OptInCase{
            "off_by_default_only_left_and_right_clicks", Preferences{}, EVERY_KIND, {LEFT_PRESS}},
        OptInCase{"keys_only",
                  opted_in(true, false, false),
                  EVERY_KIND,
                  {R"({"type":"key_press","x":7,"y":8,"key":"a"})",
                   R"({"type":"key_release","x":7,"y":8,"key":"a"})", LEFT_PRESS}},
        OptInCase{"wheel_only",
                  opted_in(false, true, false),
                  EVERY_KIND,
                  {R"({"type":"scroll","x":7,"y":8,"dx":0,"dy":1})", LEFT_PRESS}},
        OptInCase{"middle_button_only",
                  opted_in(false, false, true),
                  EVERY_KIND,
                  {R"({"type":"click_press","x":7,"y":8,"button":"Button.middle"})",
                   R"({"type":"click_release","x":7,"y":8,"button":"Button.middle"})", LEFT_PRESS}},
        OptInCase{"auto_repeat_collapses_into_one_press",
                  opted_in(true, false, false),
                  {{OptInInput::key_press, "SHIFT"},
                   {OptInInput::key_press, "SHIFT"},
                   {OptInInput::key_press, "SHIFT"},
                   {OptInInput::key_release, "SHIFT"}},
                  {R"({"type":"key_press","x":7,"y":8,"key":"SHIFT"})",
                   R"({"type":"key_release","x":7,"y":8,"key":"SHIFT"})"}},
        OptInCase{"release_of_a_key_held_before_the_start_and_nameless_keys_are_dropped",
                  opted_in(true, false, false),
                  {{OptInInput::key_release, "CTRL"},
                   {OptInInput::key_press, ""},
                   {OptInInput::key_release, ""}},
                  {}},
        OptInCase{"every_notch_is_kept_however_close",
                  opted_in(false, true, false),
                  {{OptInInput::scroll, "", 0, -1},
                   {OptInInput::scroll, "", 0, -1},
                   {OptInInput::scroll, "", 1, 0}},
                  {R"({"type":"scroll","x":7,"y":8,"dx":0,"dy":-1})",
                   R"({"type":"scroll","x":7,"y":8,"dx":0,"dy":-1})",
                   R"({"type":"scroll","x":7,"y":8,"dx":1,"dy":0})"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RecorderTest, KeyEventsAreWrittenWithTheirTimestampsAndCounted) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences = opted_in(true, true, true);
    }
    start_recording();
    fake_now += 0.25;
    on_key(3, 4, "ENTER", true);
    on_click(3, 4, MouseButton::middle, true);
    fake_now += 0.25;
    on_scroll(3, 4, -1, 0);
    on_key(3, 4, "ENTER", false);
    on_click(3, 4, MouseButton::middle, false);
    const EventList recorded = events();
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_EQ(recorded[0].dump(),
              R"({"type":"key_press","x":3,"y":4,"key":"ENTER","timestamp":0.25})");
    EXPECT_EQ(recorded[2].dump(),
              R"({"type":"scroll","x":3,"y":4,"dx":-1,"dy":0,"timestamp":0.5})");
    const auto status = get_status();
    EXPECT_EQ(status["event_count"], 5);
    EXPECT_EQ(status["clicks"], 1);
    EXPECT_EQ(status["movements"], 0);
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

// Ctrl and the left button are down when the recording stops (by the hotkey or the page):
// the recording lets go of both at the stop's time, where the pointer was last seen, the
// last pressed first, so no replay holds them and the events check passes the list.
TEST_F(RecorderTest, StopReleasesWhatTheRecordingHolds) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences.record_keys = true;
    }
    start_recording();
    fake_now = 0.1;
    on_key(3, 4, "CTRL", true);
    fake_now = 0.2;
    on_click(5, 6, MouseButton::left, true);
    fake_now = 0.25;
    on_move(9, 10);
    fake_now = 0.26;
    on_move(11, 12);  // thinned away, but where the pointer is
    fake_now = 0.7;
    stop_recording();
    const EventList recorded = events();
    std::vector<std::string> texts;
    for (const Event& event : recorded) texts.push_back(event.dump());
    EXPECT_EQ(
        texts,
        (std::vector<std::string>{
            R"({"type":"key_press","x":3,"y":4,"key":"CTRL","timestamp":0.1})",
            R"({"type":"click_press","x":5,"y":6,"button":"Button.left","timestamp":0.2})",
            R"({"type":"move","x":9,"y":10,"timestamp":0.25})",
            R"({"type":"click_release","x":11,"y":12,"button":"Button.left","timestamp":0.7})",
            R"({"type":"key_release","x":11,"y":12,"key":"CTRL","timestamp":0.7})"}));
    EXPECT_EQ(first_event_fault(recorded), std::nullopt);

    // The next recording starts holding nothing: the releases that end the drag and the key
    // in it are not its own.
    start_recording();
    on_click(5, 6, MouseButton::left, false);
    on_key(5, 6, "CTRL", false);
    stop_recording();
    EXPECT_TRUE(events().empty());
}

// The keyboard hook read the clock at 0.4 s but took the lock after the mouse hook's click
// read at 0.5 s: the key's event is written at 0.5 s, not before the click.
TEST_F(RecorderTest, TimestampsNeverGoBackWhenTheHooksArriveOutOfOrder) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences.record_keys = true;
    }
    start_recording();
    fake_now = 0.5;
    on_click(3, 4, MouseButton::left, true);
    fake_now = 0.4;
    on_key(3, 4, "SHIFT", true);
    fake_now = 0.45;
    on_move(6, 7);
    fake_now = 0.6;
    on_click(3, 4, MouseButton::left, false);
    on_key(3, 4, "SHIFT", false);
    stop_recording();
    std::vector<double> stamps;
    for (const Event& event : events()) stamps.push_back(event["timestamp"].get<double>());
    EXPECT_EQ(stamps, (std::vector<double>{0.5, 0.5, 0.5, 0.6, 0.6}));
    EXPECT_EQ(first_event_fault(events()), std::nullopt);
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
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences.record_wheel = true;
    }
    start_recording();
    hook.inject_move(5, 6);
    hook.inject_button(5, 6, MouseButton::left, true);
    hook.inject_button(5, 6, MouseButton::left, false);
    hook.inject_scroll(5, 6, 0, -1);
    hook.wait_until_delivered();
    hook.inject_failure("device unplugged");
    listener.join();  // returns instead of throwing
    ASSERT_EQ(events().size(), 4u);
    EXPECT_EQ(events()[3]["type"], "scroll");
}

}  // namespace
}  // namespace kestrova
