#include "preferences_json.h"

#include <cmath>
#include <initializer_list>
#include <span>
#include <string_view>

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

struct SwitchKey {
    const char* key;
    bool Preferences::*member;
};

constexpr const char* REPEAT_TIMES_KEY = "repeat_times";

// The switches in the order every answer and the file list them; repeat_times comes after
// give_way.
constexpr SwitchKey SWITCHES_BEFORE_REPEAT[] = {
    {"record_keys", &Preferences::record_keys},
    {"record_wheel", &Preferences::record_wheel},
    {"record_middle_button", &Preferences::record_middle_button},
    {"give_way", &Preferences::give_way},
};
constexpr SwitchKey SWITCHES_AFTER_REPEAT[] = {
    {"scale_to_screen", &Preferences::scale_to_screen},
    {"start_at_login", &Preferences::start_at_login},
};

const SwitchKey* find_switch(std::string_view key) {
    for (const std::span<const SwitchKey> table :
         {std::span<const SwitchKey>(SWITCHES_BEFORE_REPEAT),
          std::span<const SwitchKey>(SWITCHES_AFTER_REPEAT)})
        for (const SwitchKey& entry : table)
            if (key == entry.key) return &entry;
    return nullptr;
}

// A JSON number with no fraction from 0 to MAX_REPEAT_TIMES (5 and 5.0 alike).
std::optional<std::int64_t> read_repeat_times(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(MAX_REPEAT_TIMES)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0 || number > MAX_REPEAT_TIMES) return std::nullopt;
        return number;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!(number >= 0 && number <= static_cast<double>(MAX_REPEAT_TIMES)) ||
            std::trunc(number) != number)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::string in_quotes(std::string_view key) {
    return "'" + std::string(key) + "'";
}

// Sets one key; the refusal when the key is unknown or its value not of its kind.
std::optional<std::string> apply_member(const std::string& key, const Json& value,
                                        Preferences& preferences) {
    if (key == REPEAT_TIMES_KEY) {
        const auto times = read_repeat_times(value);
        if (!times)
            return in_quotes(key) + " must be a whole number from 0 to " +
                   std::to_string(MAX_REPEAT_TIMES);
        preferences.repeat_times = *times;
        return std::nullopt;
    }
    const SwitchKey* entry = find_switch(key);
    if (entry == nullptr) return "Unknown preference " + in_quotes(key);
    if (!value.is_boolean()) return in_quotes(key) + " must be true or false";
    preferences.*entry->member = value.get<bool>();
    return std::nullopt;
}

}  // namespace

Json preferences_json(const Preferences& preferences) {
    Json json = Json::object();
    for (const SwitchKey& entry : SWITCHES_BEFORE_REPEAT)
        json[entry.key] = preferences.*entry.member;
    json[REPEAT_TIMES_KEY] = preferences.repeat_times;
    for (const SwitchKey& entry : SWITCHES_AFTER_REPEAT)
        json[entry.key] = preferences.*entry.member;
    return json;
}

std::optional<std::string> apply_preferences_change(const Json& change, Preferences& preferences) {
    if (!change.is_object()) return "The preferences must be a JSON object";
    Preferences changed = preferences;
    for (const auto& [key, value] : change.items())
        if (auto refusal = apply_member(key, value, changed)) return refusal;
    preferences = changed;
    return std::nullopt;
}

Preferences preferences_from_file_json(const Json& parsed) {
    Preferences preferences;
    if (!parsed.is_object()) return preferences;
    for (const auto& [key, value] : parsed.items()) (void)apply_member(key, value, preferences);
    return preferences;
}

}  // namespace kestrova
