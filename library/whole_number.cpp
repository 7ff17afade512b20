#include "whole_number.h"

#include <cmath>
#include <cstdint>

namespace kestrova {

std::optional<std::int64_t> whole_number_in(const nlohmann::ordered_json& value, std::int64_t low,
                                            std::int64_t high) {
    std::int64_t number = 0;
    if (value.is_number_unsigned()) {
        const auto unsigned_number = value.get<std::uint64_t>();
        if (unsigned_number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        number = static_cast<std::int64_t>(unsigned_number);
    } else if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        if (!(real >= static_cast<double>(low) && real <= static_cast<double>(high)) ||
            std::trunc(real) != real)
            return std::nullopt;
        number = static_cast<std::int64_t>(real);
    } else {
        return std::nullopt;
    }
    if (number < low || number > high) return std::nullopt;
    return number;
}

}  // namespace kestrova
