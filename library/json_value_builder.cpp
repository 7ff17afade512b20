#include "json_value_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "json_file.h"

namespace kestrova {

JsonValueBuilder::Json* JsonValueBuilder::place(Json&& value) {
    if (open_values_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    Json& parent = *open_values_.back();
    if (parent.is_array()) {
        auto& elements = parent.get_ref<Json::array_t&>();
        elements.push_back(std::move(value));
        return &elements.back();
    }
    *member_ = std::move(value);
    return member_;
}

bool JsonValueBuilder::open(Json::value_t type) {
    // `depth_` counts the arrays and objects already open around the one that starts.
    if (depth_ >= MAX_JSON_DEPTH)
        throw std::runtime_error("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) +
                                 " levels");
    ++depth_;
    if (skipping()) {
        ++skipped_levels_;
        return true;
    }
    open_values_.push_back(place(Json(type)));
    return true;
}

bool JsonValueBuilder::close() {
    --depth_;
    if (skipped_levels_ > 0)
        --skipped_levels_;
    else
        open_values_.pop_back();
    return true;
}

bool JsonValueBuilder::key(Json::string_t& name) {
    if (skipped_levels_ > 0) return true;
    const bool top_level = open_values_.size() == 1;
    if (top_level && !kept_members_.empty() &&
        std::find(kept_members_.begin(), kept_members_.end(), name) == kept_members_.end()) {
        skip_next_value_ = true;
        return true;
    }
    member_ = &(*open_values_.back())[std::move(name)];
    return true;
}

}  // namespace kestrova
