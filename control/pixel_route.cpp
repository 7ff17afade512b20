#include "pixel_route.h"

#include <charconv>
#include <exception>
#include <optional>
#include <string>

#include "engine/color_wait.h"
#include "engine/pixel_source.h"

namespace kestrova {
namespace {

ApiAnswer pixel_failure(int status, const std::string& error) {
    return {status, {{"success", false}, {"error", error}}};
}

// The value of `name` in a query such as "x=10&y=-3", as a whole number of reach.
std::optional<int> whole_number_parameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (!pair.starts_with(name) || pair.size() <= name.size() || pair[name.size()] != '=')
            continue;
        const std::string_view text = pair.substr(name.size() + 1);
        int value = 0;
        const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || last != text.data() + text.size()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

ApiAnswer pixel_route(std::string_view query) {
    const std::optional<int> x = whole_number_parameter(query, "x");
    const std::optional<int> y = whole_number_parameter(query, "y");
    if (!x || !y) return pixel_failure(400, "x and y must be whole numbers: /api/pixel?x=640&y=360");
    std::optional<platform::Rgb> color;
    try {
        color = open_pixel_reader()->read(*x, *y);
    } catch (const std::exception& error) {
        return pixel_failure(500, std::string("The screen cannot be read: ") + error.what());
    }
    if (!color)
        return pixel_failure(400, "(" + std::to_string(*x) + ", " + std::to_string(*y) +
                                ") lies outside the screen");
    return {200, {{"x", *x}, {"y", *y}, {"color", color_text(*color)}}};
}

}  // namespace kestrova
