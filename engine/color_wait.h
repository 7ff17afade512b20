#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "motion.h"
#include "platform/screen_pixels.h"

// Colour waits: a macro that holds still until a point of the screen shows (or stops
// showing) a colour, or a time-out passes.
namespace kestrova {

inline constexpr int MAX_COLOR_TOLERANCE = 255;
inline constexpr double MIN_COLOR_WAIT_TIMEOUT_S = 0.1;
inline constexpr double MAX_COLOR_WAIT_TIMEOUT_S = 3600;
// How often a wait looks at the screen.
inline constexpr double COLOR_CHECK_INTERVAL_S = 0.02;

// What a wait waits for, apart from its point.
struct ColorCondition {
    enum class Until { appears, disappears };
    enum class OnTimeout { stop, play_on };
    platform::Rgb color;
    int tolerance = 0;
    Until until = Until::appears;
    double timeout_s = 10;
    OnTimeout on_timeout = OnTimeout::stop;
};

// "#RRGGBB" in either letter case; nullopt for anything else.
std::optional<platform::Rgb> parse_color(std::string_view text);
// "#1E90FF".
std::string color_text(platform::Rgb color);
// Whether no channel of `seen` differs from `wanted` by more than `tolerance`.
bool color_matches(platform::Rgb seen, platform::Rgb wanted, int tolerance);

// The condition of a wait_color event: nullopt when a field is missing or unusable (a colour
// not in #RRGGBB form, a tolerance that is not a whole number from 0 to 255, `until` other
// than "appears" or "disappears", a timeout outside 0.1 to 3600 s, `on_timeout` other than
// "stop" or "continue").
std::optional<ColorCondition> read_color_condition(const nlohmann::ordered_json& event);

// The event the mark hotkey records: the colour shown at the point, tolerance 16, until it
// appears, 10 s, then stop.
nlohmann::ordered_json marked_color_wait(nlohmann::ordered_json x, nlohmann::ordered_json y,
                                         platform::Rgb color, double timestamp_s);

// The pixel a (possibly scaled) point lies in.
struct PixelPoint {
    int x = 0;
    int y = 0;
};
PixelPoint pixel_of(Point point);

enum class ColorWaitEnd { condition_held, timed_out, stopped };

struct ColorWaitOutcome {
    ColorWaitEnd end = ColorWaitEnd::condition_held;
    double waited_s = 0;
};

struct ColorWaitChecks {
    // Passes time, as the playback's other waits do (on its timeline).
    WaitFunction wait;
    // Whether to give up at once (a stop, someone else's hand on the pointer).
    std::function<bool()> should_stop;
    // Told the time waited so far after each look that did not end the wait.
    std::function<void(double waited_s)> waiting;
};

// Looks at the pixel until the condition holds, every COLOR_CHECK_INTERVAL_S, for at most
// the condition's timeout. The time waited is the waits' sum, so on the playback's timeline
// the events after it move by exactly that much; a condition that holds at the first look
// costs no wait at all. A point outside the screen never shows the colour. The reader's
// failures pass through.
ColorWaitOutcome wait_for_color(PixelPoint point, const ColorCondition& condition,
                                platform::PixelReader& reader, const ColorWaitChecks& checks);

// "Waiting for #1E90FF at (640, 360) – 2.1 s" ("... to go from ..." while it waits for the
// colour to disappear).
std::string waiting_text(PixelPoint point, const ColorCondition& condition, double waited_s);
// The status record's view of a wait under way: that text and its parts.
nlohmann::ordered_json waiting_record(PixelPoint point, const ColorCondition& condition,
                                      double waited_s);
// The console line of a wait that timed out.
std::string timeout_line(PixelPoint point, const ColorCondition& condition, double waited_s);

}  // namespace kestrova
