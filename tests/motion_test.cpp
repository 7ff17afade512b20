// The motion and timing routines: the exact cases, and their distributions drawn from a
// seeded engine with tolerances of several standard errors.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <stdexcept>

#include "engine/motion.h"
#include "platform/fake/fake_pointer_controller.h"

namespace kestrova {
namespace {

using platform::fake::FakePointerController;

constexpr int DRAWS = 20000;

// Hands out the draws a test lists, in order, and fails on any other draw.
class ScriptedRandom final : public RandomSource {
  public:
    std::deque<double> units;
    std::deque<long long> integers;

    double unit() override { return next(units); }
    double normal(double mean, double deviation) override { return mean + deviation * unit(); }
    double beta(double, double) override { return unit(); }
    long long integer(long long low, long long high) override {
        const long long value = next(integers);
        if (value < low || value > high) throw std::logic_error("scripted integer out of range");
        return value;
    }

  private:
    template <typename T>
    static T next(std::deque<T>& queue) {
        if (queue.empty()) throw std::logic_error("unexpected random draw");
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

HumanizationSettings settings_with(double HumanizationSettings::*member, double value) {
    HumanizationSettings settings;
    settings.*member = value;
    return settings;
}

TEST(EaseInOutCubic, FixedPointsAndSymmetry) {
    EXPECT_EQ(ease_in_out_cubic(0), 0);
    EXPECT_EQ(ease_in_out_cubic(0.5), 0.5);
    EXPECT_EQ(ease_in_out_cubic(1), 1);
    EXPECT_DOUBLE_EQ(ease_in_out_cubic(0.25), 0.0625);
    for (double t = 0; t <= 1; t += 0.01)
        EXPECT_NEAR(ease_in_out_cubic(1 - t), 1 - ease_in_out_cubic(t), 1e-12) << t;
}

std::vector<std::pair<double, double>> pairs(const std::vector<Point>& points) {
    std::vector<std::pair<double, double>> result;
    for (const Point& p : points) result.emplace_back(p.x, p.y);
    return result;
}

TEST(BezierCurve, ThreeStepsOnAStraightLine) {
    EXPECT_EQ(pairs(bezier_curve({0, 0}, {100, 0}, {50, 0}, 3)),
              (std::vector<std::pair<double, double>>{{0, 0}, {50, 0}, {100, 0}}));
}

TEST(BezierCurve, EndsAreTruncatedTowardZeroAlsoLeftOfAndAboveTheMainScreen) {
    const auto points = bezier_curve({-3.7, 10.9}, {-100.5, -0.5}, {-50, 5});
    ASSERT_EQ(points.size(), 10u);
    EXPECT_EQ(pairs({points.front(), points.back()}),
              (std::vector<std::pair<double, double>>{{-3, 10}, {-100, 0}}));
    EXPECT_FALSE(std::signbit(points.back().y)) << "-0.5 truncates to 0, not -0";
    for (const Point& p : points) {
        EXPECT_EQ(p.x, std::trunc(p.x));
        EXPECT_EQ(p.y, std::trunc(p.y));
    }
}

TEST(AddHumanOffset, ZeroPercentReturnsThePointUntouchedWithoutDrawing) {
    ScriptedRandom no_draws;
    const Point p = add_human_offset(
        10.5, 20.5, 0, settings_with(&HumanizationSettings::jitter_intensity, 100), no_draws);
    EXPECT_EQ(p.x, 10.5);
    EXPECT_EQ(p.y, 20.5);
    // A negative percentage (from a hand-edited file) counts as 0.
    const Point q = add_human_offset(10.5, 20.5, -40, {}, no_draws);
    EXPECT_EQ(q.x, 10.5);
}

TEST(AddHumanOffset, NonZeroPercentGivesWholeNumbersAroundThePoint) {
    EngineRandomSource random(7);
    const auto settings = settings_with(&HumanizationSettings::jitter_intensity, 100);
    double sum_dx = 0;
    for (int i = 0; i < DRAWS; ++i) {
        const Point p = add_human_offset(500.5, 400.25, 100, settings, random);
        ASSERT_EQ(p.x, std::trunc(p.x));
        ASSERT_EQ(p.y, std::trunc(p.y));
        sum_dx += p.x - 500;
    }
    // Symmetric in angle: the mean displacement stays near zero (a few pixels of spread).
    EXPECT_NEAR(sum_dx / DRAWS, 0, 0.3);
}

TEST(RandomSource, BetaTwoFiveHasItsMeanAndVariance) {
    EngineRandomSource random(11);
    double sum = 0, sum_squares = 0;
    for (int i = 0; i < DRAWS; ++i) {
        const double value = random.beta(2, 5);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 1);
        sum += value;
        sum_squares += value * value;
    }
    const double mean = sum / DRAWS;
    // Mean 2/7, standard deviation 0.160: the standard error of the mean is 0.0011.
    EXPECT_NEAR(mean, 2.0 / 7, 0.006);
    EXPECT_NEAR(sum_squares / DRAWS - mean * mean, 10.0 / (49 * 8), 0.002);
}

TEST(RandomSource, NormalWithZeroDeviationIsExactlyTheMean) {
    EngineRandomSource random(3);
    EXPECT_EQ(random.normal(0, 0), 0);
    EXPECT_EQ(random.normal(4.5, 0), 4.5);
    EXPECT_EQ(random.normal(4.5, -1), 4.5);
}

TEST(AddOvershoot, ShortMovesNeverOvershoot) {
    EngineRandomSource random(5);
    HumanizationSettings settings;
    settings.overshoot_frequency = 100;
    settings.overshoot_intensity = 100;
    for (int i = 0; i < 1000; ++i) {
        const Point p = add_overshoot({149, 100}, {100, 100}, settings, random);
        ASSERT_EQ(p.x, 149);
        ASSERT_EQ(p.y, 100);
    }
}

TEST(AddOvershoot, ShareAndReachOfOvershoots) {
    EngineRandomSource random(13);
    HumanizationSettings settings;
    settings.overshoot_frequency = 50;
    settings.overshoot_intensity = 100;
    int overshoots = 0;
    for (int i = 0; i < DRAWS; ++i) {
        const Point p = add_overshoot({300, 100}, {100, 100}, settings, random);
        if (p.x == 300) continue;
        ++overshoots;
        // 2 % to 8 % of the 200-pixel travel past the target, along the direction of travel.
        ASSERT_GE(p.x, 304);
        ASSERT_LE(p.x, 316);
        ASSERT_EQ(p.y, 100);
    }
    // chance = 0.5 * U(0.7, 1.3), so half the moves overshoot; standard error 0.0035.
    EXPECT_NEAR(static_cast<double>(overshoots) / DRAWS, 0.5, 0.02);
}

TEST(AddOvershoot, OffWhenFrequencyOrIntensityIsZero) {
    for (const auto& [name, settings] :
         {std::pair{"intensity 0", settings_with(&HumanizationSettings::overshoot_frequency, 100)},
          std::pair{"frequency 0", settings_with(&HumanizationSettings::overshoot_intensity, 100)}}) {
        SCOPED_TRACE(name);
        ScriptedRandom no_draws;
        const Point p = add_overshoot({900, 100}, {100, 100}, settings, no_draws);
        EXPECT_EQ(p.x, 900);
        EXPECT_EQ(p.y, 100);
    }
}

struct TimingCase {
    const char* name;
    double base_s;
    double speed_percent;
    double variance_percent;
    double expected_s;
};

class TimingVariance : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingVariance, ExactWithoutVarianceOrPauses) {
    const TimingCase& c = GetParam();
    HumanizationSettings settings;
    settings.playback_speed_percent = c.speed_percent;
    settings.speed_variance_percent = c.variance_percent;
    EngineRandomSource random(1);
    EXPECT_DOUBLE_EQ(add_human_timing_variance(c.base_s, settings, random), c.expected_s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimingVariance,
    ::testing::Values(TimingCase{"double_speed_halves", 1.0, 200, 0, 0.5},
                      TimingCase{"lowest_speed", 1.0, 10, 0, 10.0},
                      TimingCase{"floor_of_a_millisecond", 0.0004, 100, 0, 0.001},
                      TimingCase{"zero_speed_counts_as_lowest", 1.0, 0, 0, 10.0},
                      TimingCase{"negative_speed_counts_as_lowest", 1.0, -50, 0, 10.0},
                      TimingCase{"negative_variance_counts_as_zero", 1.0, 100, -80, 1.0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TimingVarianceDistribution, SpreadIsLopsided) {
    EngineRandomSource random(17);
    const auto settings = settings_with(&HumanizationSettings::speed_variance_percent, 100);
    double low = 10, high = 0, sum = 0;
    for (int i = 0; i < DRAWS; ++i) {
        const double t = add_human_timing_variance(1.0, settings, random);
        low = std::min(low, t);
        high = std::max(high, t);
        sum += t;
    }
    // t = 1 + U(-0.5, 1): shortened by at most half as much as it may be lengthened.
    EXPECT_GE(low, 0.5);
    EXPECT_LT(low, 0.52);
    EXPECT_LT(high, 2.0);
    EXPECT_GT(high, 1.98);
    EXPECT_NEAR(sum / DRAWS, 1.25, 0.02);
}

TEST(TimingVarianceDistribution, PausesAreScaledBySpeed) {
    EngineRandomSource random(19);
    HumanizationSettings settings;
    settings.pause_frequency_percent = 100;
    settings.playback_speed_percent = 200;
    for (int i = 0; i < 1000; ++i) {
        const double t = add_human_timing_variance(1.0, settings, random);
        ASSERT_GE(t, 0.5 + 0.015);
        ASSERT_LT(t, 0.5 + 0.05);
    }
}

class Fidget : public ::testing::Test {
  protected:
    std::vector<double> waits;
    WaitFunction wait = [this](double s) { waits.push_back(s); };
};

TEST_F(Fidget, ZeroIntensityNeverDrawsOrMoves) {
    FakePointerController pointer({10, 10});
    ScriptedRandom no_draws;
    add_random_fidget_movement(
        pointer, [] { return HumanizationSettings{}; }, no_draws, wait);
    EXPECT_TRUE(pointer.operations().empty());
}

TEST_F(Fidget, AtFullIntensityAboutFortyPercentOfCallsMoveAndAllReturnToOrigin) {
    EngineRandomSource random(23);
    const auto settings = settings_with(&HumanizationSettings::random_movement_intensity, 100);
    int moved = 0;
    constexpr int CALLS = 5000;
    for (int i = 0; i < CALLS; ++i) {
        FakePointerController pointer({200.5, 300});
        add_random_fidget_movement(
            pointer, [&] { return settings; }, random, wait);
        const auto operations = pointer.operations();
        if (operations.empty()) continue;
        ++moved;
        ASSERT_EQ(operations.back().x, 200.5);
        ASSERT_EQ(operations.back().y, 300);
        for (const auto& operation : operations) {
            ASSERT_LE(std::abs(operation.x - 200.5), 12);
            ASSERT_LE(std::abs(operation.y - 300), 12);
        }
    }
    // Standard error 0.007.
    EXPECT_NEAR(static_cast<double>(moved) / CALLS, 0.4, 0.03);
    for (double s : waits) EXPECT_TRUE(s == 0.01 || s == 0.015) << s;
}

TEST_F(Fidget, WiggleOfFiveStepsMakesTwoMovesThenReturns) {
    FakePointerController pointer({100, 100});
    ScriptedRandom random;
    // The chance passes; U(3, 12) gives 12, so the radius at intensity 50 is 6.
    random.units = {0.0, 1.0};
    random.integers = {2 /* wiggle */, 5 /* steps */, -6, 6, 3, -2};
    HumanizationSettings settings;
    settings.random_movement_intensity = 50;
    settings.playback_speed_percent = 50;  // read before every sleep: doubles each pause
    add_random_fidget_movement(
        pointer, [&] { return settings; }, random, wait);
    EXPECT_EQ(pointer.operation_texts(),
              (std::vector<std::string>{"move 94,106", "move 103,98", "move 100,100"}));
    EXPECT_EQ(waits, (std::vector<double>{0.03, 0.03}));
}

}  // namespace
}  // namespace kestrova
