#include "screen_mapping.h"

#include <limits>

namespace kestrova {

Point map_to_screen(Point point, const platform::ScreenBox& recorded,
                    const platform::ScreenBox& current) {
    if (recorded.width <= 0 || recorded.height <= 0) return point;
    const double x_scale = static_cast<double>(current.width) / recorded.width;
    const double y_scale = static_cast<double>(current.height) / recorded.height;
    return {current.left + (point.x - recorded.left) * x_scale,
            current.top + (point.y - recorded.top) * y_scale};
}

nlohmann::ordered_json screen_box_json(const platform::ScreenBox& box) {
    nlohmann::ordered_json json = {{"width", box.width}, {"height", box.height}};
    if (box.left != 0 || box.top != 0) {
        json["left"] = box.left;
        json["top"] = box.top;
    }
    return json;
}

namespace {

std::optional<int> whole_number(const nlohmann::ordered_json& object, const char* key,
                                std::optional<int> missing) {
    const auto it = object.find(key);
    if (it == object.end()) return missing;
    if (!it->is_number_integer()) return std::nullopt;
    const auto value = it->get<long long>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

std::optional<platform::ScreenBox> screen_box_from_json(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    const std::optional<int> width = whole_number(value, "width", std::nullopt);
    const std::optional<int> height = whole_number(value, "height", std::nullopt);
    const std::optional<int> left = whole_number(value, "left", 0);
    const std::optional<int> top = whole_number(value, "top", 0);
    if (!width || !height || !left || !top || *width <= 0 || *height <= 0) return std::nullopt;
    return platform::ScreenBox{*left, *top, *width, *height};
}

}  // namespace kestrova
