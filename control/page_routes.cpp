#include "page_routes.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "engine/playback_preview.h"
#include "engine/playback_run.h"
#include "engine/screen_mapping.h"
#include "key_text.h"
#include "platform/screen.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

// Computed points are whole numbers: written without a fraction they take a fifth less room.
Json coordinate_json(double value) {
    if (std::trunc(value) == value && std::abs(value) < 1e15)
        return static_cast<std::int64_t>(value);
    return value;
}

Json points_json(const std::vector<Point>& points) {
    Json list = Json::array();
    for (const Point& p : points)
        list.push_back(Json::array({coordinate_json(p.x), coordinate_json(p.y)}));
    return list;
}

Json trace_json(const PreviewTrace& trace) {
    return {{"path", points_json(trace.path)},
            {"clicks", points_json(trace.clicks)},
            {"duration", trace.duration_s}};
}

std::string preview_message(const PlaybackPreview& preview, const PreviewLimits& limits) {
    std::string message;
    if (preview.events_previewed < preview.event_count)
        message = "Previewing the first " + std::to_string(preview.events_previewed) + " of " +
                  std::to_string(preview.event_count) + " events.";
    if (preview.cut_at_max_points) {
        if (!message.empty()) message += ' ';
        message +=
            "The preview stops after " + std::to_string(limits.max_points) + " pointer positions.";
    }
    return message;
}

}  // namespace

ApiAnswer playback_progress_route(std::string_view, const Json&) {
    const PlaybackProgress progress = playback_progress();
    return {200,
            {{"playing", progress.playing},
             {"event_index", progress.event_index},
             {"event_count", progress.event_count},
             {"loop_count", progress.loop_count}}};
}

ApiAnswer playback_preview_route(std::string_view, const Json&) {
    // A source of its own: the playback worker's is used by the worker alone.
    std::random_device device;
    EngineRandomSource random{(static_cast<std::uint64_t>(device()) << 32) ^ device()};
    const PreviewLimits limits;
    const PlaybackPreview preview = preview_playback(limits, random);

    Json iterations = Json::array();
    for (const PreviewTrace& trace : preview.iterations) iterations.push_back(trace_json(trace));
    Json screen = nullptr;
    // The whole box the pointer reaches: on Windows it starts left of or above 0,0 when
    // monitors lie there.
    if (const auto box = platform::screen_box()) screen = screen_box_json(*box);
    Json recorded = trace_json(preview.recorded);
    recorded["color_waits"] = points_json(preview.recorded.color_waits);
    return {200,
            {{"screen", screen},
             {"event_count", preview.event_count},
             {"events_previewed", preview.events_previewed},
             {"message", preview_message(preview, limits)},
             {"recorded", std::move(recorded)},
             {"iterations", iterations}}};
}

ApiAnswer key_texts_route(std::string_view, const Json&) {
    return {200, key_text_table_json()};
}

}  // namespace kestrova
