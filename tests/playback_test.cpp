// The playback engine against a fake pointer and a fake wait: what it does to the pointer,
// in order, with every wait it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "platform/backend.h"
#include "platform/fake/fake_hands.h"
#include "platform/fake/fake_pointer_controller.h"
#include "support/captured_console.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::MouseButton;
using platform::fake::FakePointerController;
using Operation = FakePointerController::Operation;

// What the worker gets from the factory: a view of the test's fake pointer, which outlives
// the worker. With `fail_after_press` every operation after its first press throws, as a
// pointer whose connection broke would.
class ForwardingPointer final : public platform::PointerController {
  public:
    ForwardingPointer(std::shared_ptr<FakePointerController> fake, bool fail_after_press)
        : fake_(std::move(fake)), fail_after_press_(fail_after_press) {}
    platform::ScreenPoint position() override {
        check();
        return fake_->position();
    }
    void move_to(double x, double y) override {
        check();
        fake_->move_to(x, y);
    }
    void press(MouseButton button) override {
        check();
        fake_->press(button);
        broken_ = fail_after_press_;
    }
    void release(MouseButton button) override {
        check();
        fake_->release(button);
    }
    void scroll(int dx, int dy) override {
        check();
        fake_->scroll(dx, dy);
    }
    void press_key(const std::string& key) override {
        check();
        fake_->press_key(key);
    }
    void release_key(const std::string& key) override {
        check();
        fake_->release_key(key);
    }

  private:
    void check() const {
        if (broken_) throw std::runtime_error("pointer connection lost");
    }
    std::shared_ptr<FakePointerController> fake_;
    bool fail_after_press_;
    bool broken_ = false;
};

// Holds every wait of a second or more until the test lets it pass.
class Gate {
  public:
    void pass(double seconds) {
        if (seconds < 1) return;
        std::unique_lock lock(mutex_);
        const int ticket = arrived_++;
        changed_.notify_all();
        changed_.wait(lock, [&] { return opened_ > ticket; });
    }
    bool wait_until_arrived(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return arrived_ >= count; });
    }
    void open_one() {
        std::lock_guard lock(mutex_);
        ++opened_;
        changed_.notify_all();
    }
    void open_all() {
        std::lock_guard lock(mutex_);
        opened_ = 1 << 30;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    int opened_ = 0;
};

class PlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        set_pointer_controller_factory(
            [this] { return std::make_unique<ForwardingPointer>(fake_, fail_after_press_); });
        set_device_input_watch_factory([this] { return hands_.new_watch(); });
        set_playback_wait_function([this](double seconds) {
            {
                std::lock_guard lock(mutex_);
                waits_.push_back({fake_->operations().size(), seconds});
            }
            if (on_wait_) on_wait_(seconds);
        });
    }
    void TearDown() override {
        set_predecessor_wait_observer(nullptr);
        gate_.open_all();
        EXPECT_TRUE(wait_for_playback_workers(10s));
        set_playback_wait_function(nullptr);
        set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
        set_device_input_watch_factory([] { return platform::create_device_input_watch(); });
        reset_app_state();
    }

    static void set_events(const char* json) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events =
            std::make_shared<EventList>(nlohmann::ordered_json::parse(json).get<EventList>());
    }
    template <typename Change>
    static void change_state(Change change) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        change(state);
    }

    // The pointer operations with the waits between them: "move 3,4", "wait 0.002".
    std::vector<std::string> log() {
        const std::vector<std::string> operations = fake_->operation_texts();
        std::vector<std::pair<size_t, double>> waits;
        {
            std::lock_guard lock(mutex_);
            waits = waits_;
        }
        std::vector<std::string> merged;
        size_t next_wait = 0;
        for (size_t i = 0; i <= operations.size(); ++i) {
            for (; next_wait < waits.size() && waits[next_wait].first == i; ++next_wait) {
                char text[64];
                std::snprintf(text, sizeof text, "wait %g", waits[next_wait].second);
                merged.emplace_back(text);
            }
            if (i < operations.size()) merged.push_back(operations[i]);
        }
        return merged;
    }

    // Compares with expected lines, where "wait A..B" accepts any wait from A to B.
    void expect_log(const std::vector<std::string>& expected) {
        const std::vector<std::string> actual = log();
        std::string all;
        for (const std::string& line : actual) all += "\n  " + line;
        ASSERT_EQ(actual.size(), expected.size()) << all;
        for (size_t i = 0; i < expected.size(); ++i) {
            double low = 0, high = 0, value = 0;
            if (std::sscanf(expected[i].c_str(), "wait %lf..%lf", &low, &high) == 2) {
                ASSERT_EQ(std::sscanf(actual[i].c_str(), "wait %lf", &value), 1) << i << all;
                EXPECT_GE(value, low) << i << all;
                EXPECT_LE(value, high) << i << all;
            } else {
                EXPECT_EQ(actual[i], expected[i]) << i << all;
            }
        }
    }

    std::shared_ptr<FakePointerController> fake_ = std::make_shared<FakePointerController>();
    platform::fake::FakeHands hands_;
    bool fail_after_press_ = false;
    std::function<void(double)> on_wait_;
    Gate gate_;
    std::mutex mutex_;
    std::vector<std::pair<size_t, double>> waits_;
};

std::vector<std::string> path(const std::vector<int>& xs, int y, const char* pause) {
    std::vector<std::string> lines;
    for (int x : xs) {
        lines.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        lines.emplace_back(pause);
    }
    return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SequenceCase {
    const char* name;
    const char* events;
    double speed_percent;
    std::vector<std::string> expected;
};

class PlaybackSequence : public PlaybackTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PlaybackSequence, DrivesThePointerAsRecorded) {
    const SequenceCase& c = GetParam();
    set_events(c.events);
    change_state([&](AppState& s) { s.settings.playback_speed_percent = c.speed_percent; });
    play_macro();
    expect_log(c.expected);
    EXPECT_FALSE(get_status()["playing"]);
    EXPECT_EQ(get_status()["loop_count"], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlaybackSequence,
    ::testing::Values(
        SequenceCase{"move_of_200_px_is_9_eased_updates_2ms_apart",
                     R"([{"type":"move","x":200,"y":0,"timestamp":0}])", 100,
                     path({1, 8, 29, 70, 129, 170, 191, 198, 200}, 0, "wait 0.002")},
        SequenceCase{"short_move_takes_at_least_8_steps",
                     R"([{"type":"move","x":100,"y":0,"timestamp":0}])", 100,
                     path({1, 9, 31, 68, 90, 98, 100}, 0, "wait 0.002")},
        SequenceCase{"move_of_5_px_or_less_jumps",
                     R"([{"type":"move","x":3,"y":4,"timestamp":0}])",
                     100,
                     {"move 3,4"}},
        SequenceCase{
            "click_sets_point_waits_presses_and_release_does_not_move",
            R"([{"type":"click_press","x":50,"y":60,"button":"Button.left","timestamp":0},
                        {"type":"click_release","x":70,"y":80,"button":"Button.left","timestamp":0}])",
            100,
            {"move 50,60", "wait 0.01..0.03", "press left", "wait 0.01..0.05", "release left"}},
        SequenceCase{"button_text_containing_left_or_middle_in_any_case_is_that_one_else_right",
                     R"([{"type":"click_press","x":1,"y":1,"button":"button.LEFT","timestamp":0},
                        {"type":"click_release","x":1,"y":1,"button":"Button.x1","timestamp":0},
                        {"type":"click_release","x":1,"y":1,"button":"MIDDLE","timestamp":0}])",
                     100,
                     {"move 1,1", "wait 0.01..0.03", "press left", "wait 0.01..0.05",
                      "release right", "wait 0.01..0.05", "release middle", "release left"}},
        SequenceCase{"middle_click_like_the_others",
                     R"([{"type":"click_press","x":5,"y":6,"button":"Button.middle","timestamp":0},
                        {"type":"click_release","x":5,"y":6,"button":"Button.middle","timestamp":0.5}])",
                     100,
                     {"move 5,6", "wait 0.01..0.03", "press middle", "wait 0.5", "wait 0.01..0.05",
                      "release middle"}},
        SequenceCase{"keys_wait_their_gaps_and_leave_the_pointer_alone",
                     R"([{"type":"key_press","x":50,"y":60,"key":"SHIFT","timestamp":0.25},
                        {"type":"key_press","x":50,"y":60,"key":"a","timestamp":0.5},
                        {"type":"key_release","x":50,"y":60,"key":"a","timestamp":1.0},
                        {"type":"key_release","x":50,"y":60,"key":"SHIFT","timestamp":1.0}])",
                     200,
                     {"wait 0.125", "press_key SHIFT", "wait 0.125", "press_key a", "wait 0.25",
                      "release_key a", "release_key SHIFT"}},
        SequenceCase{"scroll_goes_to_its_point_first_then_turns_notch_by_notch",
                     R"([{"type":"scroll","x":3,"y":4,"dx":-1,"dy":3,"timestamp":0}])",
                     100,
                     {"move 3,4", "wait 0.01..0.03", "scroll -1,1", "scroll 0,1", "scroll 0,1"}},
        SequenceCase{"unusable_key_and_scroll_events_are_skipped_but_their_timestamps_count",
                     R"([{"type":"key_press","x":1,"y":1,"timestamp":0.25},
                        {"type":"key_press","x":1,"y":1,"key":"","timestamp":0.5},
                        {"type":"key_press","x":1,"y":1,"key":65,"timestamp":0.75},
                        {"type":"key_release","y":1,"key":"a","timestamp":1.0},
                        {"type":"scroll","x":1,"y":1,"dx":0,"dy":0.5,"timestamp":1.25},
                        {"type":"scroll","x":1,"y":1,"dx":"1","dy":0,"timestamp":1.5},
                        {"type":"scroll","x":1,"y":1,"dx":0,"timestamp":1.75},
                        {"type":"scroll","x":1,"y":1,"dx":0,"dy":1e12,"timestamp":2.0},
                        {"type":"move","x":2,"y":0,"timestamp":2.0}])",
                     100,
                     {"wait 0.25", "wait 0.25", "wait 0.25", "wait 0.25", "wait 0.25", "wait 0.25",
                      "wait 0.25", "wait 0.25", "move 2,0"}},
        SequenceCase{
            "first_event_waits_its_timestamp_and_decreasing_ones_do_not_wait",
            R"([{"type":"move","x":1,"y":0,"timestamp":1.5},
                        {"type":"move","x":2,"y":0,"timestamp":2.0},
                        {"type":"move","x":3,"y":0,"timestamp":1.0},
                        {"type":"move","x":4,"y":0,"timestamp":1.25}])",
            100,
            {"wait 1.5", "move 1,0", "wait 0.5", "move 2,0", "move 3,0", "wait 0.25", "move 4,0"}},
        SequenceCase{"speed_scales_gaps_but_not_path_steps",
                     R"([{"type":"move","x":100,"y":0,"timestamp":1.0}])", 200,
                     std::vector<std::string>{"wait 0.5"} +
                         path({1, 9, 31, 68, 90, 98, 100}, 0, "wait 0.002")},
        SequenceCase{"malformed_events_are_skipped_but_numeric_timestamps_count",
                     R"([{"type":"move","x":"a","y":1,"timestamp":0.5},
                        {"type":"click_press","x":1,"y":1,"timestamp":0.75},
                        {"type":"move","x":1,"y":1},
                        {"type":"scroll","timestamp":1.0},
                        42,
                        {"type":"move","x":2,"y":0,"timestamp":1.0}])",
                     100,
                     {"wait 0.5", "wait 0.25", "wait 0.25", "move 2,0"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PlaybackTest, LoopCountsIterationsAndReadsZeroAfterwards) {
    set_events(R"([{"type":"move","x":1,"y":0,"timestamp":0.5}])");
    change_state([](AppState& s) { s.loop_enabled = true; });
    std::vector<int> seen;
    on_wait_ = [&](double seconds) {
        if (seconds != 0.5) return;
        seen.push_back(get_status()["loop_count"]);
        if (seen.size() == 3) change_state([](AppState& s) { s.loop_enabled = false; });
    };
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();

    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    expect_log({"wait 0.5", "move 1,0", "wait 0.1..0.3", "wait 0.5", "move 1,0", "wait 0.1..0.3",
                "wait 0.5", "move 1,0"});
    EXPECT_EQ(get_status()["loop_count"], 0);
    EXPECT_EQ(output,
              "Playing macro... (Movement offset: 0.0%, Click offset: 0.0%)\n"
              "Loop iteration: 1\nLoop iteration: 2\nLoop iteration: 3\n"
              "Macro playback finished.\n");
}

TEST_F(PlaybackTest, StopDuringAGapPlaysNothingMore) {
    set_events(R"([{"type":"move","x":3,"y":0,"timestamp":0},
                   {"type":"click_press","x":9,"y":9,"button":"Button.left","timestamp":2.0},
                   {"type":"click_release","x":9,"y":9,"button":"Button.left","timestamp":2.1}])");
    on_wait_ = [](double seconds) {
        if (seconds == 2.0) stop_playback();
    };
    play_macro();
    expect_log({"move 3,0", "wait 2"});
    EXPECT_FALSE(get_status()["playing"]);
}

TEST_F(PlaybackTest, StopDuringAPathAbandonsTheRestOfIt) {
    set_events(R"([{"type":"move","x":200,"y":0,"timestamp":0},
                   {"type":"move","x":0,"y":0,"timestamp":0}])");
    int steps = 0;
    on_wait_ = [&](double) {
        if (++steps == 3) stop_playback();
    };
    play_macro();
    expect_log(path({1, 8, 29}, 0, "wait 0.002"));
}

TEST_F(PlaybackTest, ButtonsStillHeldWhenStoppedAreReleased) {
    set_events(R"([{"type":"click_press","x":5,"y":5,"button":"Button.left","timestamp":0},
                   {"type":"click_press","x":5,"y":5,"button":"Button.right","timestamp":0},
                   {"type":"click_release","x":5,"y":5,"button":"Button.left","timestamp":3}])");
    on_wait_ = [](double seconds) {
        if (seconds == 3) stop_playback();
    };
    play_macro();
    expect_log({"move 5,5", "wait 0.01..0.03", "press left", "move 5,5", "wait 0.01..0.03",
                "press right", "wait 3", "release left", "release right"});
}

TEST_F(PlaybackTest, KeysStillHeldWhenStoppedAreReleased) {
    set_events(R"([{"type":"key_press","x":5,"y":5,"key":"SHIFT","timestamp":0},
                   {"type":"key_press","x":5,"y":5,"key":"a","timestamp":0},
                   {"type":"key_release","x":5,"y":5,"key":"a","timestamp":3}])");
    on_wait_ = [](double seconds) {
        if (seconds == 3) stop_playback();
    };
    play_macro();
    expect_log({"press_key SHIFT", "press_key a", "wait 3", "release_key SHIFT", "release_key a"});
}

TEST_F(PlaybackTest, PressWithoutReleaseIsLetGoWhenThePlaybackEnds) {
    set_events(R"([{"type":"click_press","x":5,"y":5,"button":"Button.right","timestamp":0}])");
    play_macro();
    expect_log({"move 5,5", "wait 0.01..0.03", "press right", "release right"});
}

TEST_F(PlaybackTest, PointerFailureEndsThePlaybackAndReleasesThroughAFreshPointer) {
    fail_after_press_ = true;
    set_events(R"([{"type":"click_press","x":5,"y":5,"button":"Button.left","timestamp":0},
                   {"type":"move","x":300,"y":0,"timestamp":0.1}])");
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();
    expect_log({"move 5,5", "wait 0.01..0.03", "press left", "wait 0.1", "release left"});
    EXPECT_NE(output.find("❌ Playback stopped: pointer connection lost\n"), std::string::npos)
        << output;
    EXPECT_FALSE(get_status()["playing"]);
}

TEST_F(PlaybackTest, PointerThatCannotBeObtainedEndsWithOneLine) {
    set_pointer_controller_factory(
        []() -> std::unique_ptr<platform::PointerController> { throw std::runtime_error("no X"); });
    set_events(R"([{"type":"move","x":3,"y":0,"timestamp":0}])");
    capture_console_stdout();
    play_macro();
    EXPECT_EQ(captured_console_stdout(), "❌ Playback failed: cannot control the pointer: no X\n");
    EXPECT_FALSE(get_status()["playing"]);
}

TEST_F(PlaybackTest, StartRuleRefusesEmptyMacroAndARunningPlayback) {
    capture_console_stdout();
    play_macro();  // empty macro
    set_events(R"([{"type":"move","x":3,"y":0,"timestamp":0}])");
    change_state([](AppState& s) { s.playing = true; });
    play_macro();  // already playing
    EXPECT_EQ(captured_console_stdout(), "");
    EXPECT_TRUE(fake_->operations().empty());
    EXPECT_TRUE(get_status()["playing"]);
}

TEST_F(PlaybackTest, NewerPlaybackWaitsForTheOlderWorkerWhichLeavesItsStateAlone) {
    set_events(R"([{"type":"move","x":3,"y":0,"timestamp":0},
                   {"type":"move","x":6,"y":0,"timestamp":5}])");
    on_wait_ = [this](double seconds) { gate_.pass(seconds); };
    start_playback_thread();
    ASSERT_TRUE(gate_.wait_until_arrived(1));  // the older one sits in its 5 s gap
    auto newer_waits = std::make_shared<std::promise<void>>();
    set_predecessor_wait_observer([newer_waits] { newer_waits->set_value(); });
    stop_playback();
    start_playback_thread();
    ASSERT_EQ(newer_waits->get_future().wait_for(10s), std::future_status::ready)
        << "the newer playback never waited for the older worker";
    set_predecessor_wait_observer(nullptr);
    EXPECT_TRUE(get_status()["playing"]);
    EXPECT_EQ(fake_->operation_texts(), std::vector<std::string>{"move 3,0"})
        << "the newer playback moved while the older worker still ran";

    gate_.open_one();  // the older one ends after its gap, without moving again
    ASSERT_TRUE(gate_.wait_until_arrived(2));
    EXPECT_EQ(fake_->operation_texts(), (std::vector<std::string>{"move 3,0", "move 3,0"}));
    EXPECT_TRUE(get_status()["playing"]);
    EXPECT_EQ(get_status()["loop_count"], 1);

    stop_playback();
    gate_.open_one();
    ASSERT_TRUE(wait_for_playback_workers(10s));
    EXPECT_FALSE(get_status()["playing"]);
    EXPECT_EQ(get_status()["loop_count"], 0);
    EXPECT_EQ(fake_->operations().size(), 2u);
}

// ---- stops on the worker's own waits ---------------------------------------------------

// A drag: press, a 20 s gap, release.
constexpr const char* DRAG = R"([
    {"type":"click_press","x":5,"y":5,"button":"Button.left","timestamp":0},
    {"type":"click_release","x":5,"y":5,"button":"Button.left","timestamp":20}])";

// Far shorter than the drag's gap, far longer than any stop takes: only a stop that sleeps
// through the gap fails.
constexpr auto STOP_BOUND = 5s;

// Waits until the fake pointer has done `count` operations of `kind`; false after `timeout`.
bool wait_for_operations(const FakePointerController& fake, Operation::Kind kind, size_t count,
                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto ops = fake.operations();
        if (static_cast<size_t>(std::count_if(ops.begin(), ops.end(), [&](const Operation& op) {
                return op.kind == kind;
            })) >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

// The worker's own waits (not the fixture's recording ones): a stop in the middle of the
// drag's gap lets go of the button at once, and a Play right after it starts at once
// instead of waiting behind the sleeping worker.
TEST_F(PlaybackTest, StopDuringADragsGapReleasesAtOnceAndTheNextPlayStartsAtOnce) {
    set_playback_wait_function(nullptr);
    set_events(DRAG);
    start_playback_thread();
    ASSERT_TRUE(wait_for_operations(*fake_, Operation::Kind::press, 1, STOP_BOUND));

    stop_playback();
    start_playback_thread();
    ASSERT_TRUE(wait_for_operations(*fake_, Operation::Kind::press, 2, STOP_BOUND))
        << "the next Play did not start";
    EXPECT_EQ(fake_->operation_texts(),
              (std::vector<std::string>{"move 5,5", "press left", "release left", "move 5,5",
                                        "press left"}))
        << "the first drag's button was not let go before the next Play";
    EXPECT_TRUE(get_status()["playing"]);

    stop_playback();
    EXPECT_TRUE(wait_for_playback_workers(STOP_BOUND));
    EXPECT_EQ(fake_->operation_texts().back(), "release left");
    EXPECT_FALSE(get_status()["playing"]);
}

TEST_F(PlaybackTest, ReleaseHeldButtonsLetsGoAndForbidsFurtherPresses) {
    set_events(R"([{"type":"click_press","x":3,"y":0,"button":"Button.left","timestamp":0},
                   {"type":"key_press","x":3,"y":0,"key":"CTRL","timestamp":0},
                   {"type":"click_release","x":3,"y":0,"button":"Button.left","timestamp":5},
                   {"type":"click_press","x":3,"y":0,"button":"Button.left","timestamp":5.5},
                   {"type":"key_press","x":3,"y":0,"key":"x","timestamp":5.5}])");
    on_wait_ = [this](double seconds) { gate_.pass(seconds); };
    start_playback_thread();
    ASSERT_TRUE(gate_.wait_until_arrived(1));
    release_held_buttons();
    EXPECT_EQ(fake_->operation_texts(),
              (std::vector<std::string>{"move 3,0", "press left", "press_key CTRL", "release left",
                                        "release_key CTRL"}));
    gate_.open_all();
    ASSERT_TRUE(wait_for_playback_workers(10s));
    const auto texts = fake_->operation_texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "press left"), 1) << texts.size();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "press_key x"), 0) << texts.size();
}

// ---- giving way to the user -------------------------------------------------------------

constexpr const char* GAVE_WAY_LINE = "Playback stopped: the pointer was moved by someone else\n";

struct GiveWayCase {
    const char* name;
    bool give_way;
    bool by_hand;  // else a program moves the pointer (a warp): no device input
    std::vector<std::string> operations_after_the_move;
    bool gives_way;
};

class PlaybackGivingWay : public PlaybackTest, public ::testing::WithParamInterface<GiveWayCase> {};

// The pointer is moved while the playback holds the left button in a gap.
TEST_P(PlaybackGivingWay, OnlyAHandEndsThePlaybackAndOnlyWhenItGivesWay) {
    const GiveWayCase& c = GetParam();
    change_state([&](AppState& s) { s.preferences.give_way = c.give_way; });
    set_events(R"([{"type":"click_press","x":5,"y":5,"button":"Button.left","timestamp":0},
                   {"type":"move","x":5,"y":8,"timestamp":2},
                   {"type":"click_release","x":5,"y":8,"button":"Button.left","timestamp":2.1}])");
    on_wait_ = [this, &c](double seconds) {
        if (seconds != 2) return;
        fake_->move_to(400, 300);
        if (c.by_hand) {
            ASSERT_TRUE(hands_.touch());
        }
    };
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();

    std::vector<std::string> texts = fake_->operation_texts();
    const auto hand = std::find(texts.begin(), texts.end(), "move 400,300");
    ASSERT_NE(hand, texts.end());
    const std::vector<std::string> after(hand + 1, texts.end());
    if (c.gives_way) {
        EXPECT_EQ(after, c.operations_after_the_move);
    } else {
        ASSERT_GE(after.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(after.end() - 2, after.end()),
                  c.operations_after_the_move);
    }
    EXPECT_EQ(output.find(GAVE_WAY_LINE) != std::string::npos, c.gives_way) << output;
    EXPECT_NE(output.find("Macro playback finished.\n"), std::string::npos) << output;
    EXPECT_FALSE(get_status()["playing"]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackGivingWay,
    ::testing::Values(
        GiveWayCase{"hand_giving_way_on", true, true, {"release left"}, true},
        GiveWayCase{"hand_giving_way_off", false, true, {"move 5,8", "release left"}, false},
        GiveWayCase{
            "program_warp_giving_way_on", true, false, {"move 5,8", "release left"}, false}),
    [](const auto& row) { return std::string(row.param.name); });

// The worker's own waits watch the pointer: a hand in the middle of a drag's 20 s gap ends
// the playback long before the gap would.
TEST_F(PlaybackTest, AHandDuringALongGapEndsThePlaybackWithoutWaitingForTheGap) {
    set_playback_wait_function(nullptr);
    set_events(DRAG);
    capture_console_stdout();
    start_playback_thread();
    ASSERT_TRUE(wait_for_operations(*fake_, Operation::Kind::press, 1, STOP_BOUND));
    fake_->move_to(300, 200);
    ASSERT_TRUE(hands_.touch());
    ASSERT_TRUE(wait_for_playback_workers(STOP_BOUND)) << "the playback slept through the gap";
    const std::string output = captured_console_stdout();
    EXPECT_EQ(fake_->operation_texts(),
              (std::vector<std::string>{"move 5,5", "press left", "move 300,200", "release left"}));
    EXPECT_NE(output.find(GAVE_WAY_LINE), std::string::npos) << output;
    EXPECT_FALSE(get_status()["playing"]);
}

// ---- repeating -----------------------------------------------------------------------------

TEST_F(PlaybackTest, ALoopWithRepeatTimesPlaysThatManyIterationsAndEndsByItself) {
    set_events(R"([{"type":"move","x":1,"y":0,"timestamp":0.5}])");
    for (const int times : {1, 3}) {
        fake_ = std::make_shared<FakePointerController>();
        change_state([&](AppState& s) {
            s.loop_enabled = true;
            s.preferences.repeat_times = times;
        });
        std::vector<int> seen;
        on_wait_ = [&](double seconds) {
            if (seconds == 0.5) seen.push_back(get_status()["loop_count"]);
        };
        capture_console_stdout();
        play_macro();
        const std::string output = captured_console_stdout();

        std::vector<int> expected_seen;
        std::string expected_lines;
        for (int i = 1; i <= times; ++i) {
            expected_seen.push_back(i);
            expected_lines += "Loop iteration: " + std::to_string(i) + "\n";
        }
        EXPECT_EQ(seen, expected_seen);
        EXPECT_EQ(fake_->operations().size(), static_cast<size_t>(times));
        EXPECT_EQ(output, "Playing macro... (Movement offset: 0.0%, Click offset: 0.0%)\n" +
                              expected_lines + "Macro playback finished.\n");
        EXPECT_FALSE(get_status()["playing"]);
    }
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// How each playback ended, with its serial, as the status record tells a waiting client.
TEST_F(PlaybackTest, StatusRecordTellsHowEachPlaybackEnded) {
    set_events(R"([{"type":"move","x":1,"y":0,"timestamp":0.5}])");
    EXPECT_EQ(get_status()["last_playback"], nullptr);

    const std::uint64_t first = start_playback_thread(2);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(get_status()["playback_serial"], first);
    ASSERT_TRUE(wait_for_playback_workers(10s));
    expect_log({"wait 0.5", "move 1,0", "wait 0.1..0.3", "wait 0.5", "move 1,0"});
    EXPECT_EQ(get_status()["last_playback"], "finished");
    EXPECT_EQ(get_status()["last_playback_serial"], first);

    on_wait_ = [](double seconds) {
        if (seconds == 0.5) stop_playback();
    };
    const std::uint64_t second = start_playback_thread();
    EXPECT_GT(second, first);
    ASSERT_TRUE(wait_for_playback_workers(10s));
    EXPECT_EQ(get_status()["last_playback"], "stopped");
    EXPECT_EQ(get_status()["last_playback_serial"], second);

    on_wait_ = nullptr;
    set_pointer_controller_factory([]() -> std::unique_ptr<platform::PointerController> {
        throw std::runtime_error("no display");
    });
    const std::uint64_t third = start_playback_thread();
    ASSERT_TRUE(wait_for_playback_workers(10s));
    EXPECT_EQ(get_status()["last_playback"], "failed");
    EXPECT_EQ(get_status()["last_playback_serial"], third);
}

TEST_F(PlaybackTest, TimesOverrideTheLoopSettingForThatPlaybackOnly) {
    set_events(R"([{"type":"move","x":1,"y":0,"timestamp":0.5}])");
    change_state([](AppState& s) {
        s.loop_enabled = true;
        s.preferences.repeat_times = 5;
    });
    ASSERT_NE(start_playback_thread(1), 0u);
    ASSERT_TRUE(wait_for_playback_workers(10s));
    expect_log({"wait 0.5", "move 1,0"});
    EXPECT_EQ(get_status()["last_playback"], "finished");
    const std::uint64_t looped = start_playback_thread();
    EXPECT_EQ(get_status()["playback_serial"], looped);
    ASSERT_TRUE(wait_for_playback_workers(10s));
    const std::vector<std::string> lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "move 1,0"), 6) << "1 run, then the loop's 5";
}

TEST_F(PlaybackTest, AStartThatCannotStartHasNoSerial) {
    EXPECT_EQ(start_playback_thread(), 0u) << "an empty macro";
    EXPECT_EQ(get_status()["playback_serial"], 0);
}

}  // namespace
}  // namespace kestrova
