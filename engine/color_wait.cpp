#include "color_wait.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

constexpr int MARK_TOLERANCE = 16;
constexpr double MARK_TIMEOUT_S = 10;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const Json* field(const Json& event, const char* name) {
    const auto it = event.find(name);
    return it == event.end() ? nullptr : &*it;
}

std::optional<std::string_view> text_field(const Json& event, const char* name) {
    const Json* value = field(event, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

std::optional<double> number_field(const Json& event, const char* name) {
    const Json* value = field(event, name);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

// Waits last at most an hour, so a few digits always do.
std::string waited_seconds_text(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", std::clamp(seconds, 0.0, 1e9));
    return text;
}

std::string point_text(PixelPoint point) {
    return "(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")";
}

bool appears(const ColorCondition& condition) {
    return condition.until == ColorCondition::Until::appears;
}

}  // namespace

std::optional<platform::Rgb> parse_color(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hex_digit(text[1 + 2 * i]);
        const int low = hex_digit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        channels[i] = high * 16 + low;
    }
    return platform::Rgb{static_cast<std::uint8_t>(channels[0]),
                         static_cast<std::uint8_t>(channels[1]),
                         static_cast<std::uint8_t>(channels[2])};
}

std::string color_text(platform::Rgb color) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red, color.green, color.blue);
    return text;
}

bool color_matches(platform::Rgb seen, platform::Rgb wanted, int tolerance) {
    return std::abs(seen.red - wanted.red) <= tolerance &&
           std::abs(seen.green - wanted.green) <= tolerance &&
           std::abs(seen.blue - wanted.blue) <= tolerance;
}

std::optional<ColorCondition> read_color_condition(const Json& event) {
    if (!event.is_object()) return std::nullopt;
    ColorCondition condition;
    const auto color = text_field(event, "color");
    const auto parsed = color ? parse_color(*color) : std::nullopt;
    if (!parsed) return std::nullopt;
    condition.color = *parsed;

    const auto tolerance = number_field(event, "tolerance");
    if (!tolerance || std::trunc(*tolerance) != *tolerance || *tolerance < 0 ||
        *tolerance > MAX_COLOR_TOLERANCE)
        return std::nullopt;
    condition.tolerance = static_cast<int>(*tolerance);

    const auto until = text_field(event, "until");
    if (until == "appears")
        condition.until = ColorCondition::Until::appears;
    else if (until == "disappears")
        condition.until = ColorCondition::Until::disappears;
    else
        return std::nullopt;

    const auto timeout = number_field(event, "timeout");
    if (!timeout || *timeout < MIN_COLOR_WAIT_TIMEOUT_S || *timeout > MAX_COLOR_WAIT_TIMEOUT_S)
        return std::nullopt;
    condition.timeout_s = *timeout;

    const auto on_timeout = text_field(event, "on_timeout");
    if (on_timeout == "stop")
        condition.on_timeout = ColorCondition::OnTimeout::stop;
    else if (on_timeout == "continue")
        condition.on_timeout = ColorCondition::OnTimeout::play_on;
    else
        return std::nullopt;
    return condition;
}

Json marked_color_wait(Json x, Json y, platform::Rgb color, double timestamp_s) {
    Json event;
    event["type"] = "wait_color";
    event["x"] = std::move(x);
    event["y"] = std::move(y);
    event["color"] = color_text(color);
    event["tolerance"] = MARK_TOLERANCE;
    event["until"] = "appears";
    event["timeout"] = MARK_TIMEOUT_S;
    event["on_timeout"] = "stop";
    event["timestamp"] = timestamp_s;
    return event;
}

PixelPoint pixel_of(Point point) {
    const auto coordinate = [](double value) {
        if (!std::isfinite(value)) return 0;
        return static_cast<int>(std::floor(std::clamp(value, -1e9, 1e9)));
    };
    return {coordinate(point.x), coordinate(point.y)};
}

ColorWaitOutcome wait_for_color(PixelPoint point, const ColorCondition& condition,
                                platform::PixelReader& reader, const ColorWaitChecks& checks) {
    double waited_s = 0;
    for (;;) {
        const std::optional<platform::Rgb> seen = reader.read(point.x, point.y);
        const bool shown = seen && color_matches(*seen, condition.color, condition.tolerance);
        if (shown == appears(condition)) return {ColorWaitEnd::condition_held, waited_s};
        if (checks.should_stop && checks.should_stop()) return {ColorWaitEnd::stopped, waited_s};
        // Compared with a little room, so sums of 0.02 s reach a timeout such as 0.1 s.
        const double left_s = condition.timeout_s - waited_s;
        if (left_s <= 1e-9) return {ColorWaitEnd::timed_out, waited_s};
        if (checks.waiting) checks.waiting(waited_s);
        const double step_s = std::min(COLOR_CHECK_INTERVAL_S, left_s);
        checks.wait(step_s);
        waited_s += step_s;
        if (checks.should_stop && checks.should_stop()) return {ColorWaitEnd::stopped, waited_s};
    }
}

std::string waiting_text(PixelPoint point, const ColorCondition& condition, double waited_s) {
    return "Waiting for " + color_text(condition.color) +
           (appears(condition) ? " at " : " to go from ") + point_text(point) + " – " +
           waited_seconds_text(waited_s) + " s";
}

Json waiting_record(PixelPoint point, const ColorCondition& condition, double waited_s) {
    return {{"text", waiting_text(point, condition, waited_s)},
            {"x", point.x},
            {"y", point.y},
            {"color", color_text(condition.color)},
            {"until", appears(condition) ? "appears" : "disappears"},
            {"waited", std::round(waited_s * 10) / 10}};
}

std::string timeout_line(PixelPoint point, const ColorCondition& condition, double waited_s) {
    const bool stop = condition.on_timeout == ColorCondition::OnTimeout::stop;
    return "Colour wait timed out after " + waited_seconds_text(waited_s) +
           " s: " + color_text(condition.color) +
           (appears(condition) ? " never appeared at " : " never went from ") + point_text(point) +
           (stop ? " - playback stopped" : " - playing on");
}

}  // namespace kestrova
