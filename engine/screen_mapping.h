#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "motion.h"
#include "platform/screen.h"

// Playing a macro on a screen other than the one it was recorded on.
namespace kestrova {

// `point` of the `recorded` screen at the same place in proportion on the `current` one: the
// recorded box's top-left corner goes to the current box's, and its size is stretched to the
// current size. A recorded box without an area leaves the point as it is.
Point map_to_screen(Point point, const platform::ScreenBox& recorded,
                    const platform::ScreenBox& current);

// The box as a macro file and the status record keep it: {"width", "height"}, with "left"
// and "top" only when the box does not start at 0,0.
nlohmann::ordered_json screen_box_json(const platform::ScreenBox& box);

// A box from that form; nullopt for anything else (a missing or non-positive size, a value
// that is not a whole number), which then counts as an unknown screen.
std::optional<platform::ScreenBox> screen_box_from_json(const nlohmann::ordered_json& value);

}  // namespace kestrova
