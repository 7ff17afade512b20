#include "motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrova {
namespace {

constexpr double TWO_PI = 2 * std::numbers::pi;
// Screens are far smaller; this only keeps absurd settings from overflowing an integer.
constexpr double MAX_WIGGLE_PX = 1e9;

double non_negative(double percent) {
    return percent >= 0 ? percent : 0.0;
}

double speed_factor(const HumanizationSettings& settings) {
    return usable_settings(settings).playback_speed_percent / 100;
}

}  // namespace

HumanizationSettings usable_settings(const HumanizationSettings& settings) {
    HumanizationSettings usable = settings;
    for (const SettingInfo& info : SETTINGS_TABLE)
        usable.*info.member = non_negative(usable.*info.member);
    if (!(usable.playback_speed_percent > 0)) usable.playback_speed_percent = 10;
    return usable;
}

double truncated(double value) {
    // Adding +0.0 turns the -0.0 that trunc gives for (-1, 0) into +0.0.
    return std::trunc(value) + 0.0;
}

double ease_in_out_cubic(double t) {
    if (t < 0.5) return 4 * t * t * t;
    const double u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

Point bezier_point(Point start, Point end, Point control, long long index, long long steps) {
    steps = std::max(steps, 2LL);
    const double t = static_cast<double>(index) / static_cast<double>(steps - 1);
    const double e = ease_in_out_cubic(t);
    const double a = (1 - e) * (1 - e);
    const double b = 2 * (1 - e) * e;
    const double c = e * e;
    return {truncated(a * start.x + b * control.x + c * end.x),
            truncated(a * start.y + b * control.y + c * end.y)};
}

std::vector<Point> bezier_curve(Point start, Point end, Point control, int steps) {
    steps = std::max(steps, 2);
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(steps));
    for (int i = 0; i < steps; ++i) points.push_back(bezier_point(start, end, control, i, steps));
    return points;
}

Point add_human_offset(double x, double y, double offset_percent,
                       const HumanizationSettings& settings, RandomSource& random) {
    offset_percent = non_negative(offset_percent);
    if (offset_percent == 0) return {x, y};
    const HumanizationSettings usable = usable_settings(settings);
    const double max_offset = offset_percent / 100 * 30;

    const double angle = random.uniform(0, TWO_PI);
    const double distance = random.beta(2, 5) * max_offset;
    double dx = distance * std::cos(angle);
    double dy = distance * std::sin(angle);
    dy += random.normal(0, 0.4 * max_offset);

    if (random.unit() < 0.7) {
        const bool stretch_x = random.choice(2) == 0;
        double& stretched = stretch_x ? dx : dy;
        double& squeezed = stretch_x ? dy : dx;
        stretched *= random.uniform(1.2, 1.6);
        squeezed *= random.uniform(0.7, 0.9);
    }

    const double jitter = usable.jitter_intensity * 0.01;
    const double jx = random.normal(0, jitter);
    const double jy = random.normal(0, jitter);
    return {truncated(x + dx + jx), truncated(y + dy + jy)};
}

Point add_overshoot(Point target, Point current, const HumanizationSettings& settings,
                    RandomSource& random, double overshoot_distance) {
    const HumanizationSettings usable = usable_settings(settings);
    if (usable.overshoot_frequency == 0 || usable.overshoot_intensity == 0) return target;
    const double chance = usable.overshoot_frequency / 100 * random.uniform(0.7, 1.3);
    if (random.unit() > chance) return target;

    const double dx = target.x - current.x;
    const double dy = target.y - current.y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (distance < 50) return target;

    const double factor = random.uniform(0.02, 0.08) * usable.overshoot_intensity / 100;
    const double push = overshoot_distance * factor * distance / 5;
    return {truncated(target.x + dx / distance * push), truncated(target.y + dy / distance * push)};
}

double add_human_timing_variance(double base_time_s, const HumanizationSettings& settings,
                                 RandomSource& random) {
    const HumanizationSettings usable = usable_settings(settings);
    const double m = usable.playback_speed_percent / 100;
    double t = base_time_s / m;

    const double s = usable.speed_variance_percent / 100;
    t *= 1 + random.uniform(-0.5 * s, s);

    if (random.unit() < usable.pause_frequency_percent / 100) t += random.uniform(0.03, 0.1) / m;
    return std::max(0.001, t);
}

void add_random_fidget_movement(platform::PointerController& mouse_ctrl,
                                const SettingsReader& read_settings, RandomSource& random,
                                const WaitFunction& wait) {
    const double intensity = usable_settings(read_settings()).random_movement_intensity;
    if (intensity == 0) return;
    if (random.unit() > intensity / 100 * 0.4) return;

    const Point origin = mouse_ctrl.position();
    enum Kind { circle, figure8, wiggle, small_arc };
    const auto kind = static_cast<Kind>(random.choice(4));
    const double radius = random.uniform(3, 12) * intensity / 100;
    const long long steps = random.integer(5, 10);

    auto move_by = [&](double dx, double dy) { mouse_ctrl.move_to(origin.x + dx, origin.y + dy); };
    auto pause = [&](double seconds_at_normal_speed) {
        wait(seconds_at_normal_speed / speed_factor(read_settings()));
    };

    switch (kind) {
        case circle:
            for (long long i = 0; i < steps; ++i) {
                const double a = static_cast<double>(i) / static_cast<double>(steps) * TWO_PI;
                move_by(truncated(std::cos(a) * radius), truncated(std::sin(a) * radius));
                pause(0.01);
            }
            break;
        case figure8:
            for (long long i = 0; i < steps; ++i) {
                const double t = static_cast<double>(i) / static_cast<double>(steps) * TWO_PI;
                move_by(truncated(std::sin(t) * radius), truncated(std::sin(2 * t) * radius / 2));
                pause(0.01);
            }
            break;
        case wiggle: {
            const auto k = static_cast<long long>(std::min(truncated(radius), MAX_WIGGLE_PX));
            for (long long i = 0; i < steps / 2; ++i) {
                const auto dx = static_cast<double>(random.integer(-k, k));
                const auto dy = static_cast<double>(random.integer(-k, k));
                move_by(dx, dy);
                pause(0.015);
            }
            break;
        }
        case small_arc: {
            const double a0 = random.uniform(0, TWO_PI);
            for (long long i = 0; i < steps; ++i) {
                const double a =
                    a0 + static_cast<double>(i) / static_cast<double>(steps) * std::numbers::pi / 2;
                move_by(truncated(std::cos(a) * radius), truncated(std::sin(a) * radius));
                pause(0.01);
            }
            break;
        }
    }
    mouse_ctrl.move_to(origin.x, origin.y);
}

}  // namespace kestrova
