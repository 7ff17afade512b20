#include "playback_event.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kestrova {
namespace {

std::optional<double> number_field(const Event& event, const char* name) {
    auto it = event.find(name);
    if (it == event.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// A scroll's notch count: a whole number in reach.
std::optional<int> notches_field(const Event& event, const char* name) {
    const std::optional<double> value = number_field(event, name);
    if (!value || std::trunc(*value) != *value || std::fabs(*value) > MAX_SCROLL_NOTCHES)
        return std::nullopt;
    return static_cast<int>(*value);
}

PlaybackEvent::Kind kind_of(const std::string& name) {
    using Kind = PlaybackEvent::Kind;
    if (name == "move") return Kind::move;
    if (name == "click_press") return Kind::click_press;
    if (name == "click_release") return Kind::click_release;
    if (name == "key_press") return Kind::key_press;
    if (name == "key_release") return Kind::key_release;
    if (name == "scroll") return Kind::scroll;
    if (name == "wait_color") return Kind::wait_color;
    return Kind::other;
}

// Reads the fields only some kinds have; false when one of them is missing or unusable.
bool read_kind_fields(const Event& event, PlaybackEvent& result, PlaybackEvent::Kind kind) {
    using Kind = PlaybackEvent::Kind;
    if (kind == Kind::click_press || kind == Kind::click_release) {
        auto button = event.find("button");
        if (button == event.end() || !button->is_string()) return false;
        result.button = button_from_text(button->get_ref<const std::string&>());
    }
    if (kind == Kind::key_press || kind == Kind::key_release) {
        auto key = event.find("key");
        if (key == event.end() || !key->is_string() || key->get_ref<const std::string&>().empty())
            return false;
        result.key = key->get_ref<const std::string&>();
    }
    if (kind == Kind::scroll) {
        const auto dx = notches_field(event, "dx");
        const auto dy = notches_field(event, "dy");
        if (!dx || !dy) return false;
        result.dx = *dx;
        result.dy = *dy;
    }
    if (kind == Kind::wait_color) {
        const std::optional<ColorCondition> condition = read_color_condition(event);
        if (!condition) return false;
        result.color_wait = *condition;
    }
    return true;
}

}  // namespace

platform::MouseButton button_from_text(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("left") != std::string::npos) return platform::MouseButton::left;
    if (lower.find("middle") != std::string::npos) return platform::MouseButton::middle;
    return platform::MouseButton::right;
}

PlaybackEvent read_playback_event(const Event& event) {
    PlaybackEvent result;
    if (!event.is_object()) return result;
    result.timestamp_s = number_field(event, "timestamp");

    auto type = event.find("type");
    if (type == event.end() || !type->is_string()) return result;
    const PlaybackEvent::Kind kind = kind_of(type->get_ref<const std::string&>());
    if (kind == PlaybackEvent::Kind::other) return result;

    const auto x = number_field(event, "x");
    const auto y = number_field(event, "y");
    const bool usable = x && y && result.timestamp_s && read_kind_fields(event, result, kind);
    if (!usable) {
        result.unusable_color_wait = kind == PlaybackEvent::Kind::wait_color;
        return result;
    }
    result.kind = kind;
    result.x = *x;
    result.y = *y;
    return result;
}

}  // namespace kestrova
