// The humanized paths of playback against a fake pointer with a seeded random source: the
// displaced click with its curved approach, and the overshoot with its correction walk.
// Each case lists the exact operations its seed gives, and then checks the shape that
// explains them, with the displaced point drawn from a twin of the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/motion.h"
#include "engine/playback.h"
#include "engine/playback_run.h"
#include "platform/backend.h"
#include "platform/fake/fake_pointer_controller.h"
#include "support/captured_console.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::MouseButton;
using platform::fake::FakePointerController;
using Operation = FakePointerController::Operation;

constexpr double MOVE_PAUSE_S = 0.002;
constexpr double APPROACH_PAUSE_S = 0.003;

Point at(const Operation& operation) {
    return {operation.x, operation.y};
}

double distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

bool same(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}

// How far p lies from the straight line through a and b.
double off_line_px(Point p, Point a, Point b) {
    const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return std::abs(cross) / distance(a, b);
}

// How far along the line from a toward b the point p lies, in pixels from a.
double along_line_px(Point p, Point a, Point b) {
    return ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / distance(a, b);
}

std::string text_of(Point p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
    return text;
}

// What one iteration did: the pointer's operations and every wait, each wait tagged with the
// number of operations made before it.
struct Trace {
    std::vector<Operation> operations;
    std::vector<std::string> texts;
    std::vector<std::pair<size_t, double>> waits;

    // The wait that followed operation `index` (the last one before the next operation).
    double wait_after(size_t index) const {
        double seconds = -1;
        for (const auto& [before, value] : waits)
            if (before == index + 1) seconds = value;
        return seconds;
    }
};

class HumanizedPlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_app_state(); }
    void TearDown() override {
        EXPECT_TRUE(wait_for_playback_workers(10s));
        set_playback_wait_function(nullptr);
        set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
        reset_app_state();
    }

    static void use_settings(const HumanizationSettings& settings) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.settings = settings;
    }
    static EventList events_of(const char* json) {
        return nlohmann::ordered_json::parse(json).get<EventList>();
    }

    // One iteration of `events` from `start`, exactly as the worker walks it, with the
    // random source seeded by `seed`; `on_wait` sees every wait (and may stop the run).
    Trace play_seeded(const char* events, Point start, std::uint64_t seed,
                      const std::function<void(double)>& on_wait = {}) {
        FakePointerController pointer(start);
        EngineRandomSource random(seed);
        Trace trace;
        const WaitFunction wait = [&](double seconds) {
            trace.waits.push_back({pointer.operations().size(), seconds});
            if (on_wait) on_wait(seconds);
        };
        play_iteration(run_, events_of(events), pointer, wait, random);
        trace.operations = pointer.operations();
        trace.texts = pointer.operation_texts();
        return trace;
    }
    void stop_run() {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        run_.stop = true;
    }

    PlaybackRun run_;
};

// ---- the table -------------------------------------------------------------------------

enum class Shape { click_approach, overshoot };

struct HumanizedCase {
    const char* name;
    Shape shape;
    Point start;
    Point recorded;  // the event's point
    HumanizationSettings settings;
    std::uint64_t seed;
    std::vector<std::string> operations;  // as this seed plays them
};

std::string events_for(const HumanizedCase& c) {
    char json[512];
    if (c.shape == Shape::click_approach) {
        std::snprintf(json, sizeof json,
                      R"([{"type":"click_press","x":%g,"y":%g,"button":"Button.left","timestamp":0},
                          {"type":"click_release","x":%g,"y":%g,"button":"Button.left","timestamp":0}])",
                      c.recorded.x, c.recorded.y, c.recorded.x, c.recorded.y);
    } else {
        std::snprintf(json, sizeof json, R"([{"type":"move","x":%g,"y":%g,"timestamp":0}])",
                      c.recorded.x, c.recorded.y);
    }
    return json;
}

HumanizationSettings click_offset(double percent) {
    HumanizationSettings settings;
    settings.click_offset_percent = percent;
    return settings;
}

HumanizationSettings overshoot(double intensity) {
    HumanizationSettings settings;
    settings.overshoot_frequency = 100;
    settings.overshoot_intensity = intensity;
    return settings;
}

// The click point lies within reach of the recorded point: the drawn distance is at most the
// offset radius (30 px at 100 %), stretched by at most 1.6, plus a vertical spread with a
// deviation of 0.4 radius (allowed up to three deviations) and the truncation.
void explain_click_approach(const HumanizedCase& c, const Trace& trace) {
    EngineRandomSource twin(c.seed);
    const Point click = add_human_offset(c.recorded.x, c.recorded.y,
                                         c.settings.click_offset_percent, c.settings, twin);
    const double radius_px = c.settings.click_offset_percent / 100 * 30;
    EXPECT_FALSE(same(click, c.recorded)) << "the seed should displace the click";
    EXPECT_LE(distance(click, c.recorded), 1.6 * radius_px + 3 * 0.4 * radius_px * 1.6 + 1)
        << text_of(click);

    // Two approach points (a 3-point curve from its second point on), the click point set
    // once more, then press and release there without moving.
    const auto& ops = trace.operations;
    ASSERT_EQ(ops.size(), 5u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ops[i].kind, Operation::Kind::move) << i;
    EXPECT_EQ(ops[3].kind, Operation::Kind::press);
    EXPECT_EQ(ops[4].kind, Operation::Kind::release);
    EXPECT_TRUE(same(at(ops[1]), click)) << "the approach ends on the click point";
    EXPECT_TRUE(same(at(ops[2]), click));
    EXPECT_TRUE(same(at(ops[3]), click)) << "pressed at the click point";
    EXPECT_TRUE(same(at(ops[4]), click)) << "released where the pointer is";

    // The curve's middle point is the midpoint of its ends moved by half the control
    // point's wobble of up to 10 px (and truncated), so the approach bends but stays near.
    const Point middle{(c.start.x + click.x) / 2, (c.start.y + click.y) / 2};
    EXPECT_LE(std::abs(ops[0].x - middle.x), 6) << text_of(at(ops[0]));
    EXPECT_LE(std::abs(ops[0].y - middle.y), 6) << text_of(at(ops[0]));

    EXPECT_EQ(trace.wait_after(0), APPROACH_PAUSE_S);
    EXPECT_EQ(trace.wait_after(1), APPROACH_PAUSE_S);
    EXPECT_GE(trace.wait_after(2), 0.01);
    EXPECT_LE(trace.wait_after(2), 0.03);
    EXPECT_GE(trace.wait_after(3), 0.01);
    EXPECT_LE(trace.wait_after(3), 0.05);
}

// The walk to the overshoot point, a straight eased path since its control point is the
// midpoint, and then the 4-point correction walk that ends exactly on the target.
void explain_overshoot(const HumanizedCase& c, const Trace& trace) {
    EngineRandomSource twin(c.seed);
    const Point target = c.recorded;
    const Point past = add_overshoot(target, c.start, c.settings, twin);
    ASSERT_FALSE(same(past, target)) << "the seed should overshoot";

    const double travel_px = distance(c.start, target);
    const double beyond_px = along_line_px(past, c.start, target) - travel_px;
    const double intensity = c.settings.overshoot_intensity / 100;
    EXPECT_GE(beyond_px, 0.02 * intensity * travel_px - 1.5) << text_of(past);
    EXPECT_LE(beyond_px, 0.08 * intensity * travel_px + 1.5) << text_of(past);
    EXPECT_GT(beyond_px, 0) << "the overshoot point lies beyond the target";
    EXPECT_LE(off_line_px(past, c.start, target), 1.5) << "along the direction of travel";

    const auto steps = static_cast<size_t>(std::max(8.0, std::trunc(travel_px / 20)));
    const auto& ops = trace.operations;
    ASSERT_EQ(ops.size(), steps - 1 + 3);
    double progress_px = 0;
    for (size_t i = 0; i < steps - 1; ++i) {
        EXPECT_EQ(ops[i].kind, Operation::Kind::move);
        EXPECT_LE(off_line_px(at(ops[i]), c.start, past), 1.5) << i;
        const double along = along_line_px(at(ops[i]), c.start, past);
        EXPECT_GE(along, progress_px) << i;
        progress_px = along;
        EXPECT_EQ(trace.wait_after(i), MOVE_PAUSE_S) << i;
    }
    EXPECT_TRUE(same(at(ops[steps - 2]), past)) << "the first walk ends on the overshoot point";

    double left_px = distance(past, target);
    for (size_t i = steps - 1; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].kind, Operation::Kind::move);
        const double now_left = distance(at(ops[i]), target);
        EXPECT_LE(now_left, left_px) << i << ": the correction walk heads for the target";
        left_px = now_left;
        EXPECT_EQ(trace.wait_after(i), MOVE_PAUSE_S) << i;
    }
    EXPECT_TRUE(same(at(ops.back()), target)) << "the correction ends exactly on the target";
}

void PrintTo(const HumanizedCase& c, std::ostream* out) {
    *out << c.name;
}

class HumanizedSequence : public HumanizedPlaybackTest,
                          public ::testing::WithParamInterface<HumanizedCase> {};

TEST_P(HumanizedSequence, PlaysTheSeedsOperationsInTheirShape) {
    const HumanizedCase& c = GetParam();
    use_settings(c.settings);
    const Trace trace = play_seeded(events_for(c).c_str(), c.start, c.seed);

    std::string all;
    for (const std::string& line : trace.texts) all += "\n  \"" + line + "\",";
    EXPECT_EQ(trace.texts, c.operations) << all;
    if (c.shape == Shape::click_approach) explain_click_approach(c, trace);
    if (c.shape == Shape::overshoot) explain_overshoot(c, trace);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HumanizedSequence,
    ::testing::Values(HumanizedCase{"click_offset_50_approaches_from_the_left",
                                    Shape::click_approach,
                                    {100, 100},
                                    {400, 300},
                                    click_offset(50),
                                    7,
                                    {"move 247,203", "move 400,304", "move 400,304", "press left",
                                     "release left"}},
                      HumanizedCase{"click_offset_100_approaches_from_below_right",
                                    Shape::click_approach,
                                    {900, 800},
                                    {250, 120},
                                    click_offset(100),
                                    21,
                                    {"move 576,468", "move 248,141", "move 248,141", "press left",
                                     "release left"}},
                      HumanizedCase{"overshoot_right_at_full_intensity",
                                    Shape::overshoot,
                                    {100, 500},
                                    {500, 500},
                                    overshoot(100),
                                    3,
                                    {"move 100,500", "move 101,500", "move 106,500", "move 115,500",
                                     "move 130,500", "move 153,499", "move 184,500", "move 226,500",
                                     "move 279,500", "move 342,500", "move 395,500", "move 437,500",
                                     "move 468,499", "move 491,500", "move 506,500", "move 515,500",
                                     "move 520,500", "move 521,499", "move 522,500", "move 518,500",
                                     "move 503,500", "move 500,500"}},
                      HumanizedCase{"overshoot_up_left_at_half_intensity",
                                    Shape::overshoot,
                                    {900, 700},
                                    {300, 200},
                                    overshoot(50),
                                    11,
                                    {"move 899,699", "move 899,699", "move 898,698", "move 897,697",
                                     "move 894,695", "move 890,691", "move 884,687", "move 877,680",
                                     "move 867,672", "move 855,662", "move 840,650", "move 822,635",
                                     "move 801,618", "move 777,597", "move 749,574", "move 716,547",
                                     "move 680,516", "move 639,482", "move 593,444", "move 547,406",
                                     "move 506,372", "move 470,341", "move 437,314", "move 409,291",
                                     "move 385,270", "move 364,253", "move 346,238", "move 331,226",
                                     "move 319,216", "move 309,208", "move 302,201", "move 296,197",
                                     "move 292,193", "move 289,191", "move 288,190", "move 287,189",
                                     "move 287,189", "move 287,189", "move 288,190", "move 298,198",
                                     "move 300,200"}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- a stop during the approach --------------------------------------------------------

constexpr const char* TWO_CLICKS = R"([
    {"type":"click_press","x":400,"y":300,"button":"Button.left","timestamp":0},
    {"type":"click_release","x":400,"y":300,"button":"Button.left","timestamp":0},
    {"type":"click_press","x":600,"y":300,"button":"Button.right","timestamp":0},
    {"type":"click_release","x":600,"y":300,"button":"Button.right","timestamp":0}])";

// An approach cut short presses nothing: the pointer stays where the stop found it, and the
// walk plays nothing more.
TEST_F(HumanizedPlaybackTest, StopDuringTheApproachPressesNothing) {
    use_settings(click_offset(50));
    bool stopped = false;
    const Trace trace = play_seeded(TWO_CLICKS, {100, 100}, 7, [&](double seconds) {
        if (seconds == APPROACH_PAUSE_S && !stopped) {
            stopped = true;
            stop_run();
        }
    });

    EngineRandomSource twin(7);
    const Point click = add_human_offset(400, 300, 50, click_offset(50), twin);
    const auto& ops = trace.operations;
    ASSERT_EQ(ops.size(), 1u) << ::testing::PrintToString(trace.texts);
    EXPECT_EQ(ops[0].kind, Operation::Kind::move);
    EXPECT_FALSE(same(at(ops[0]), click)) << "stopped after the first approach point";
    std::lock_guard lock(run_.buttons_mutex);
    EXPECT_TRUE(run_.held_buttons.empty());
}

// What the worker gets from the factory: a view of the test's fake pointer, which outlives it.
class SharedFakePointer final : public platform::PointerController {
  public:
    explicit SharedFakePointer(std::shared_ptr<FakePointerController> fake)
        : fake_(std::move(fake)) {}
    platform::ScreenPoint position() override { return fake_->position(); }
    void move_to(double x, double y) override { fake_->move_to(x, y); }
    void press(MouseButton button) override { fake_->press(button); }
    void release(MouseButton button) override { fake_->release(button); }

  private:
    std::shared_ptr<FakePointerController> fake_;
};

// The whole playback: a stop during the first approach ends it without any press, and
// nothing moves after the stop.
TEST_F(HumanizedPlaybackTest, StopDuringTheApproachEndsThePlaybackWithoutAPress) {
    auto fake = std::make_shared<FakePointerController>(Point{100, 100});
    set_pointer_controller_factory([fake] { return std::make_unique<SharedFakePointer>(fake); });
    std::mutex mutex;
    bool stopped = false;
    set_playback_wait_function([&](double seconds) {
        std::lock_guard lock(mutex);
        if (seconds == APPROACH_PAUSE_S && !stopped) {
            stopped = true;
            stop_playback();
        }
    });
    use_settings(click_offset(50));
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events = std::make_shared<EventList>(events_of(TWO_CLICKS));
    }

    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();
    EXPECT_NE(output.find("Macro playback finished.\n"), std::string::npos) << output;

    const std::vector<Operation> ops = fake->operations();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(ops.size(), 1u) << ::testing::PrintToString(fake->operation_texts());
    EXPECT_EQ(ops[0].kind, Operation::Kind::move);
    EXPECT_FALSE(get_status()["playing"]);
}

}  // namespace
}  // namespace kestrova
