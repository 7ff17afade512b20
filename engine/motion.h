#pragma once

#include <functional>
#include <vector>

#include "platform/input_types.h"
#include "platform/pointer_controller.h"
#include "random_source.h"
#include "settings.h"

// The motion and timing routines that give playback its human look. They are pure apart
// from the random source, the pointer and the wait they are handed, and they read the
// settings they are given at the moment they are called.
namespace kestrova {

using Point = platform::ScreenPoint;

// Sleeps the given number of seconds (the playback worker waits on its own timeline).
using WaitFunction = std::function<void(double seconds)>;
// The current settings, read afresh at every call.
using SettingsReader = std::function<HumanizationSettings()>;

// A macro file may carry settings outside the accepted ranges: a speed of 0 or below counts
// as the lowest accepted speed (10) and a negative percentage as 0, so nothing divides by
// zero and no normal draw gets a negative deviation.
HumanizationSettings usable_settings(const HumanizationSettings& settings);

// Toward zero, and never -0 (so -0.4 becomes 0, -3.7 becomes -3).
double truncated(double value);

double ease_in_out_cubic(double t);

// Point `index` (0 .. steps - 1) of the eased quadratic Bezier path, truncated.
Point bezier_point(Point start, Point end, Point control, long long index, long long steps);
// All `steps` points (at least 2) of the path, from start to end.
std::vector<Point> bezier_curve(Point start, Point end, Point control, int steps = 10);

// A random displacement of (x, y) scaled by `offset_percent` (30 px at 100 %), with jitter;
// an offset of exactly 0 (or less) returns the point untouched, fractions and all.
Point add_human_offset(double x, double y, double offset_percent,
                       const HumanizationSettings& settings, RandomSource& random);

// `target`, or a point past it along the direction of travel for long moves.
Point add_overshoot(Point target, Point current, const HumanizationSettings& settings,
                    RandomSource& random, double overshoot_distance = 5);

// The wait for a recorded gap of `base_time_s`: scaled by the speed, randomly stretched or
// shrunk, sometimes lengthened by a pause; at least 0.001 s.
double add_human_timing_variance(double base_time_s, const HumanizationSettings& settings,
                                 RandomSource& random);

// Sometimes traces a small idle figure around the pointer and puts it back where it was.
void add_random_fidget_movement(platform::PointerController& mouse_ctrl,
                                const SettingsReader& read_settings, RandomSource& random,
                                const WaitFunction& wait);

}  // namespace kestrova
