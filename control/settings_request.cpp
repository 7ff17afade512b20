#include "settings_request.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/app_state.h"
#include "engine/settings.h"

namespace kestrova {
namespace {

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view white = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(white);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(white) - first + 1);
}

std::optional<double> parse_real(std::string_view text) {
    text = trim_white_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.starts_with('+')) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> read_request_number(const nlohmann::ordered_json& value) {
    std::optional<double> number;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_string())
        number = parse_real(value.get_ref<const std::string&>());
    if (number && std::isnan(*number)) return std::nullopt;
    return number;
}

void apply_settings_request(const nlohmann::ordered_json& request) {
    for (const SettingInfo& setting : SETTINGS_TABLE) {
        auto it = request.find(setting.request_key);
        if (it == request.end()) continue;
        const std::optional<double> number = read_request_number(*it);
        if (!number)
            throw std::invalid_argument(std::string("'") + setting.request_key +
                                        "' is not a number: " + it->dump());
        const double clamped = clamped_setting(setting, *number);
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.settings.*setting.member = clamped;
    }
}

}  // namespace kestrova
