// Colour waits on the fake backend: a programmable screen, a pointer that only logs and waits
// that pass no real time but move a fake clock. The screen's colour follows that clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/hotkeys.h"
#include "engine/app_state.h"
#include "engine/color_wait.h"
#include "engine/pixel_source.h"
#include "engine/playback.h"
#include "engine/playback_preview.h"
#include "engine/random_source.h"
#include "engine/recorder.h"
#include "platform/backend.h"
#include "platform/fake/fake_hands.h"
#include "platform/fake/fake_screen.h"
#include "support/captured_console.h"

namespace kestrova {
namespace {

using platform::MouseButton;
using platform::Rgb;
using platform::fake::FakeScreen;

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{30, 144, 255};

// One log for the pointer's operations, the waits and the screen's looks, in order.
struct SharedLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
};

class LoggingPointer final : public platform::PointerController {
  public:
    explicit LoggingPointer(std::shared_ptr<SharedLog> log) : log_(std::move(log)) {}
    platform::ScreenPoint position() override { return position_; }
    void move_to(double x, double y) override {
        position_ = {x, y};
        log_->add("move " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void press(MouseButton) override { log_->add("press"); }
    void release(MouseButton) override { log_->add("release"); }

  private:
    platform::ScreenPoint position_{10, 10};  // where the macros below start
    std::shared_ptr<SharedLog> log_;
};

class ColorWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        set_pointer_controller_factory([this] { return std::make_unique<LoggingPointer>(log_); });
        set_pixel_reader_factory([this] { return screen_->reader(); });
        set_playback_wait_function([this](double seconds) {
            clock_s_ += seconds;
            char text[64];
            std::snprintf(text, sizeof text, "wait %g", seconds);
            log_->add(text);
            if (on_wait_) on_wait_();
        });
        screen_->set_painter([this](int x, int y, int) {
            log_->add("look " + std::to_string(x) + "," + std::to_string(y));
            return clock_s_ >= change_at_s_ ? after_ : before_;
        });
    }
    void TearDown() override {
        EXPECT_TRUE(wait_for_playback_workers(std::chrono::seconds(10)));
        set_playback_wait_function(nullptr);
        set_pixel_reader_factory(nullptr);
        set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
        set_device_input_watch_factory([] { return platform::create_device_input_watch(); });
        reset_app_state();
    }

    static void set_events(const std::string& json) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events =
            std::make_shared<EventList>(nlohmann::ordered_json::parse(json).get<EventList>());
    }

    // The log with each colour wait's looks and waits between them folded into one line:
    // "colour wait 2.00 s, 101 looks". The click's own short waits are left out.
    std::vector<std::string> summary() {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(log_->mutex);
            lines = log_->lines;
        }
        std::vector<std::string> folded;
        for (std::size_t i = 0; i < lines.size();) {
            if (!lines[i].starts_with("look")) {
                folded.push_back(lines[i++]);
                continue;
            }
            double waited = 0;
            int looks = 0;
            while (i < lines.size() && (lines[i].starts_with("look") ||
                                        (lines[i].starts_with("wait") && i + 1 < lines.size() &&
                                         lines[i + 1].starts_with("look")))) {
                if (lines[i].starts_with("look"))
                    ++looks;
                else
                    waited += std::stod(lines[i].substr(5));
                ++i;
            }
            char text[64];
            std::snprintf(text, sizeof text, "colour wait %.2f s, %d looks", waited, looks);
            folded.emplace_back(text);
        }
        std::erase_if(folded, [](const std::string& line) {
            return line.starts_with("wait 0.0") && line != "wait 0.02";
        });
        return folded;
    }

    std::shared_ptr<SharedLog> log_ = std::make_shared<SharedLog>();
    std::shared_ptr<FakeScreen> screen_ = std::make_shared<FakeScreen>(1280, 720);
    double clock_s_ = 0;  // only the worker moves it, through its waits
    double change_at_s_ = 0;
    Rgb before_ = RED;
    Rgb after_ = BLUE;
    std::function<void()> on_wait_;
};

// A move, the wait at 1.0 s, a click 0.5 s after it.
std::string macro_with(const std::string& wait_fields) {
    return R"([{"type":"move","x":10,"y":10,"timestamp":0},
               {"type":"wait_color","x":640,"y":360,)" +
           wait_fields + R"(,"timestamp":1.0},
               {"type":"click_press","x":20,"y":20,"button":"Button.left","timestamp":1.5},
               {"type":"click_release","x":20,"y":20,"button":"Button.left","timestamp":1.5}])";
}

struct WaitCase {
    const char* name;
    std::string wait_fields;
    double change_at_s;  // the screen turns from red to blue then (on the fake clock)
    std::vector<std::string> expected;
    const char* console_line;  // "" for none
};

class ColorWaits : public ColorWaitTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ColorWaits, HoldThePlaybackUntilTheScreenAgrees) {
    const WaitCase& c = GetParam();
    change_at_s_ = c.change_at_s;
    set_events(macro_with(c.wait_fields));
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();
    EXPECT_EQ(summary(), c.expected);
    if (*c.console_line != '\0') {
        EXPECT_NE(output.find(std::string(c.console_line) + "\n"), std::string::npos) << output;
    }
    EXPECT_EQ(output.find("Colour wait timed out") != std::string::npos,
              std::string(c.console_line).starts_with("Colour wait timed out"))
        << output;
    EXPECT_FALSE(get_status()["playing"]);
    EXPECT_EQ(get_status()["waiting"], nullptr);
}

const std::string APPEARS_BLUE =
    R"("color":"#1E90FF","tolerance":16,"until":"appears","timeout":10.0,"on_timeout":"stop")";

INSTANTIATE_TEST_SUITE_P(
    Table, ColorWaits,
    ::testing::Values(
        // Blue from the start: one look, no wait, and the click keeps its recorded gap.
        WaitCase{"a_match_at_the_first_look_costs_nothing",
                 APPEARS_BLUE,
                 0,
                 {"move 10,10", "wait 1", "colour wait 0.00 s, 1 looks", "wait 0.5", "move 20,20",
                  "press", "release"},
                 ""},
        // Blue about 3 s in, 2 s after the wait began: the click follows 0.5 s after the wait
        // ends, so the timeline moved by exactly the time waited.
        WaitCase{"the_events_after_it_move_by_the_time_waited",
                 APPEARS_BLUE,
                 2.99,
                 {"move 10,10", "wait 1", "colour wait 2.00 s, 101 looks", "wait 0.5", "move 20,20",
                  "press", "release"},
                 ""},
        WaitCase{
            "within_the_tolerance_is_a_match",
            R"("color":"#2A9AF0","tolerance":16,"until":"appears","timeout":10,"on_timeout":"stop")",
            0,
            {"move 10,10", "wait 1", "colour wait 0.00 s, 1 looks", "wait 0.5", "move 20,20",
             "press", "release"},
            ""},
        WaitCase{
            "disappears_waits_for_the_red_to_go",
            R"("color":"#FF0000","tolerance":0,"until":"disappears","timeout":10,"on_timeout":"stop")",
            1.49,
            {"move 10,10", "wait 1", "colour wait 0.50 s, 26 looks", "wait 0.5", "move 20,20",
             "press", "release"},
            ""},
        WaitCase{
            "a_colour_that_never_comes_stops_at_the_timeout_without_the_click",
            R"("color":"#00FF00","tolerance":16,"until":"appears","timeout":0.5,"on_timeout":"stop")",
            0,
            {"move 10,10", "wait 1", "colour wait 0.50 s, 26 looks"},
            "Colour wait timed out after 0.5 s: #00FF00 never appeared at (640, 360) - "
            "playback stopped"},
        WaitCase{
            "continue_plays_on_after_the_timeout",
            R"("color":"#00FF00","tolerance":16,"until":"appears","timeout":0.5,"on_timeout":"continue")",
            0,
            {"move 10,10", "wait 1", "colour wait 0.50 s, 26 looks", "wait 0.5", "move 20,20",
             "press", "release"},
            "Colour wait timed out after 0.5 s: #00FF00 never appeared at (640, 360) - "
            "playing on"},
        WaitCase{
            "a_wait_without_usable_fields_is_skipped_with_a_line",
            R"("color":"blue","tolerance":16,"until":"appears","timeout":10,"on_timeout":"stop")",
            0,
            {"move 10,10", "wait 1", "wait 0.5", "move 20,20", "press", "release"},
            "Skipped colour wait (event 2): it lacks a usable color, tolerance, until, "
            "timeout or on_timeout"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ColorWaitTest, TheStatusRecordShowsWhatThePlaybackWaitsFor) {
    change_at_s_ = 5;
    set_events(macro_with(APPEARS_BLUE));
    nlohmann::ordered_json seen;
    on_wait_ = [&] {
        if (std::fabs(clock_s_ - 3.12) < 1e-6) seen = get_status()["waiting"];
    };
    play_macro();
    EXPECT_EQ(seen.dump(), R"({"text":"Waiting for #1E90FF at (640, 360) – 2.1 s","x":640,)"
                           R"("y":360,"color":"#1E90FF","until":"appears","waited":2.1})");
    EXPECT_EQ(get_status()["waiting"], nullptr);
}

TEST_F(ColorWaitTest, AStopDuringTheWaitEndsItWithoutTheClick) {
    change_at_s_ = 100;
    set_events(macro_with(APPEARS_BLUE));
    on_wait_ = [&] {
        if (clock_s_ > 2) stop_playback();
    };
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();
    const std::vector<std::string> lines = summary();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "press"), lines.end());
    EXPECT_EQ(output.find("timed out"), std::string::npos) << output;
    EXPECT_LT(clock_s_, 2.1);
}

TEST_F(ColorWaitTest, AHandOnThePointerDuringTheWaitGivesWay) {
    change_at_s_ = 100;
    set_events(macro_with(APPEARS_BLUE));
    platform::fake::FakeHands hands;
    set_device_input_watch_factory([&] { return hands.new_watch(); });
    bool touched = false;
    on_wait_ = [&] {
        if (clock_s_ > 2 && !touched) touched = hands.touch();
    };
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();
    EXPECT_TRUE(touched);
    EXPECT_NE(output.find("Playback stopped: the pointer was moved by someone else"),
              std::string::npos)
        << output;
    const std::vector<std::string> lines = summary();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "press"), lines.end());
    EXPECT_LT(clock_s_, 2.1);
}

TEST_F(ColorWaitTest, ThePathPreviewPassesColourWaitsAtOnce) {
    change_at_s_ = 100;
    set_events(macro_with(APPEARS_BLUE));
    EngineRandomSource random(7);
    const PlaybackPreview preview = preview_playback({.iterations = 1}, random);
    ASSERT_EQ(preview.iterations.size(), 1u);
    EXPECT_EQ(preview.iterations[0].clicks.size(), 1u);
    EXPECT_EQ(screen_->reads(), 0);
}

TEST_F(ColorWaitTest, TheMarkKeyStoresTheColourUnderThePointerOnlyWhileRecording) {
    screen_->fill(BLUE);
    EXPECT_FALSE(mark_color_wait(100, 200));
    start_recording();
    EXPECT_TRUE(mark_color_wait(100.0, 200.0));
    stop_recording();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    ASSERT_EQ(state.recorded_events->size(), 1u);
    nlohmann::ordered_json event = state.recorded_events->front();
    EXPECT_TRUE(event["timestamp"].is_number());
    event.erase("timestamp");
    EXPECT_EQ(event.dump(),
              R"({"type":"wait_color","x":100,"y":200,"color":"#1E90FF",)"
              R"("tolerance":16,"until":"appears","timeout":10.0,"on_timeout":"stop"})");
}

TEST_F(ColorWaitTest, TheMarkHotkeyIsNeverRecordedAsAKey) {
    screen_->fill(RED);
    AppState& state = app_state();
    {
        std::lock_guard lock(state.mutex);
        state.preferences.record_keys = true;
    }
    start_recording();
    const platform::KeyStroke f4{"F4", "", "F4", {30, 40}};
    on_key_press(f4);
    on_key_release(f4);
    stop_recording();
    std::lock_guard lock(state.mutex);
    ASSERT_EQ(state.recorded_events->size(), 1u) << nlohmann::ordered_json(*state.recorded_events);
    EXPECT_EQ(state.recorded_events->front()["type"], "wait_color");
    EXPECT_EQ(state.recorded_events->front()["color"], "#FF0000");
    EXPECT_EQ(state.recorded_events->front()["x"], 30);
}

struct ColorTextCase {
    const char* text;
    std::optional<Rgb> color;
};

TEST(ColorText, ReadsAndWritesHashRrggbb) {
    const ColorTextCase cases[] = {{"#1E90FF", Rgb{30, 144, 255}}, {"#1e90ff", Rgb{30, 144, 255}},
                                   {"#000000", Rgb{0, 0, 0}},      {"1E90FF", std::nullopt},
                                   {"#1E90F", std::nullopt},       {"#1E90FG", std::nullopt},
                                   {"#1E90FF0", std::nullopt}};
    for (const ColorTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_color(c.text), c.color);
        if (c.color && std::string(c.text) == "#1E90FF") {
            EXPECT_EQ(color_text(*c.color), c.text);
        }
    }
    EXPECT_TRUE(color_matches({10, 20, 30}, {26, 4, 30}, 16));
    EXPECT_FALSE(color_matches({10, 20, 30}, {27, 20, 30}, 16));
}

}  // namespace
}  // namespace kestrova
