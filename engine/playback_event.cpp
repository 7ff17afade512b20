#include "playback_event.h"

#include <algorithm>
#include <cctype>

namespace kestrova {
namespace {

std::optional<double> number_field(const Event& event, const char* name) {
    auto it = event.find(name);
    if (it == event.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

platform::MouseButton button_from_text(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("left") != std::string::npos ? platform::MouseButton::left
                                                   : platform::MouseButton::right;
}

PlaybackEvent read_playback_event(const Event& event) {
    PlaybackEvent result;
    if (!event.is_object()) return result;
    result.timestamp_s = number_field(event, "timestamp");

    auto type = event.find("type");
    if (type == event.end() || !type->is_string()) return result;
    const std::string& name = type->get_ref<const std::string&>();
    PlaybackEvent::Kind kind = PlaybackEvent::Kind::other;
    if (name == "move") kind = PlaybackEvent::Kind::move;
    if (name == "click_press") kind = PlaybackEvent::Kind::click_press;
    if (name == "click_release") kind = PlaybackEvent::Kind::click_release;
    if (kind == PlaybackEvent::Kind::other) return result;

    const auto x = number_field(event, "x");
    const auto y = number_field(event, "y");
    if (!x || !y || !result.timestamp_s) return result;
    if (kind != PlaybackEvent::Kind::move) {
        auto button = event.find("button");
        if (button == event.end() || !button->is_string()) return result;
        result.button = button_from_text(button->get_ref<const std::string&>());
    }
    result.kind = kind;
    result.x = *x;
    result.y = *y;
    return result;
}

}  // namespace kestrova
