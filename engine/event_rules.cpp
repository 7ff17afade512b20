#include "event_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <unordered_map>

#include "playback_event.h"
#include "color_wait.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

enum class FieldKind {
    number,        // any finite number
    whole_number,  // a number without a fraction
    notches,       // a whole number of wheel notches that playback turns
    button,        // one of BUTTONS
    key_text,      // non-empty text
    color,         // "#RRGGBB"
    tolerance,     // a whole number from 0 to MAX_COLOR_TOLERANCE
    until,         // one of UNTIL_VALUES
    timeout,     // seconds, from MIN_COLOR_WAIT_TIMEOUT_S (0.1) to MAX_COLOR_WAIT_TIMEOUT_S (3600)
    on_timeout,  // one of ON_TIMEOUT_VALUES
};

struct FieldRule {
    std::string_view name;
    FieldKind kind = FieldKind::number;
};

// Whether an event holds something down, lets it go, or neither; held things are told
// apart by the value of the type's `paired_by` field.
enum class Pairing { none, press, release };

struct EventRule {
    std::string_view type;
    std::array<FieldRule, 8> fields;  // unused places have an empty name
    Pairing pairing = Pairing::none;
    std::string_view paired_by;
};

// Every event type the program records and plays; a new type is one more row.
constexpr EventRule EVENT_RULES[] = {
    {"move", {{{"x"}, {"y"}, {"timestamp"}}}, Pairing::none, ""},
    {"click_press",
     {{{"x"}, {"y"}, {"button", FieldKind::button}, {"timestamp"}}},
     Pairing::press,
     "button"},
    {"click_release",
     {{{"x"}, {"y"}, {"button", FieldKind::button}, {"timestamp"}}},
     Pairing::release,
     "button"},
    {"key_press",
     {{{"x"}, {"y"}, {"key", FieldKind::key_text}, {"timestamp"}}},
     Pairing::press,
     "key"},
    {"key_release",
     {{{"x"}, {"y"}, {"key", FieldKind::key_text}, {"timestamp"}}},
     Pairing::release,
     "key"},
    {"scroll",
     {{{"x"}, {"y"}, {"dx", FieldKind::notches}, {"dy", FieldKind::notches}, {"timestamp"}}},
     Pairing::none,
     ""},
    {"wait_color",
     {{{"x"},
       {"y"},
       {"color", FieldKind::color},
       {"tolerance", FieldKind::tolerance},
       {"until", FieldKind::until},
       {"timeout", FieldKind::timeout},
       {"on_timeout", FieldKind::on_timeout},
       {"timestamp"}}},
     Pairing::none,
     ""},
};

constexpr std::string_view BUTTONS[] = {"Button.left", "Button.right", "Button.middle"};
constexpr std::string_view UNTIL_VALUES[] = {"appears", "disappears"};
constexpr std::string_view ON_TIMEOUT_VALUES[] = {"stop", "continue"};

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string list_of(std::span<const std::string_view> names) {
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

const EventRule* rule_for(std::string_view type) {
    for (const EventRule& rule : EVENT_RULES)
        if (rule.type == type) return &rule;
    return nullptr;
}

std::string known_types() {
    std::string text;
    for (const EventRule& rule : EVENT_RULES) {
        if (!text.empty()) text += ", ";
        text += rule.type;
    }
    return text;
}

const FieldRule* field_of(const EventRule& rule, std::string_view name) {
    for (const FieldRule& field : rule.fields)
        if (!field.name.empty() && field.name == name) return &field;
    return nullptr;
}

bool is_one_of(const Json& value, std::span<const std::string_view> names) {
    return value.is_string() && std::find(names.begin(), names.end(),
                                          value.get_ref<const std::string&>()) != names.end();
}

bool is_whole(const Json& value) {
    return value.is_number_integer() ||
           (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
}

// What is wrong with one field's value; empty when nothing is.
std::string value_fault(const FieldRule& field, const Json& value) {
    const auto name = [&] { return in_quotes(field.name); };  // only for a fault: this is hot
    switch (field.kind) {
        case FieldKind::number:
            if (!value.is_number() || !std::isfinite(value.get<double>()))
                return name() + " must be a number";
            return {};
        case FieldKind::whole_number:
            if (!value.is_number_integer() &&
                !(value.is_number_float() &&
                  std::trunc(value.get<double>()) == value.get<double>()))
                return name() + " must be a whole number";
            return {};
        case FieldKind::notches:
            if (!value.is_number() || std::trunc(value.get<double>()) != value.get<double>())
                return name() + " must be a whole number";
            if (std::fabs(value.get<double>()) > MAX_SCROLL_NOTCHES)
                return name() + " must be from -" + std::to_string(MAX_SCROLL_NOTCHES) + " to " +
                       std::to_string(MAX_SCROLL_NOTCHES) + ": playback turns no more notches";
            return {};
        case FieldKind::button:
            if (!value.is_string() ||
                std::find(std::begin(BUTTONS), std::end(BUTTONS),
                          value.get_ref<const std::string&>()) == std::end(BUTTONS))
                return name() + " must be one of " + list_of(BUTTONS);
            return {};
        case FieldKind::key_text:
            if (!value.is_string() || value.get_ref<const std::string&>().empty())
                return name() + " must be a key's text";
            return {};
        case FieldKind::color:
            if (!value.is_string() || !parse_color(value.get_ref<const std::string&>()))
                return name() + " must be a colour as #RRGGBB";
            return {};
        case FieldKind::tolerance:
            if (!is_whole(value) || value.get<double>() < 0 ||
                value.get<double>() > MAX_COLOR_TOLERANCE)
                return name() + " must be a whole number from 0 to " +
                       std::to_string(MAX_COLOR_TOLERANCE);
            return {};
        case FieldKind::until:
            if (!is_one_of(value, UNTIL_VALUES))
                return name() + " must be one of " + list_of(UNTIL_VALUES);
            return {};
        case FieldKind::timeout:
            if (!value.is_number() || !(value.get<double>() >= MIN_COLOR_WAIT_TIMEOUT_S) ||
                !(value.get<double>() <= MAX_COLOR_WAIT_TIMEOUT_S))
                return name() + " must be from 0.1 to 3600 seconds";
            return {};
        case FieldKind::on_timeout:
            if (!is_one_of(value, ON_TIMEOUT_VALUES))
                return name() + " must be one of " + list_of(ON_TIMEOUT_VALUES);
            return {};
    }
    return {};
}

// What is wrong with one event on its own; empty when nothing is.
std::string event_fault(const Json& event, const EventRule*& rule) {
    rule = nullptr;
    if (!event.is_object()) return "not an object";
    const auto type = event.find("type");
    if (type == event.end()) return "no \"type\"";
    if (!type->is_string()) return "\"type\" must be text";
    rule = rule_for(type->get_ref<const std::string&>());
    if (rule == nullptr)
        return "unknown type " + in_quotes(type->get_ref<const std::string&>()) +
               " (known: " + known_types() + ")";
    for (const FieldRule& field : rule->fields) {
        if (field.name.empty()) continue;
        const auto value = event.find(field.name);
        if (value == event.end())
            return std::string(rule->type) + " lacks " + in_quotes(field.name);
        if (std::string fault = value_fault(field, *value); !fault.empty()) return fault;
    }
    for (const auto& member : event.items())
        if (member.key() != "type" && field_of(*rule, member.key()) == nullptr)
            return std::string(rule->type) + " has no field " + in_quotes(member.key());
    return {};
}

std::string at(std::size_t index, const std::string& fault) {
    return "event " + std::to_string(index) + ": " + fault;
}

std::string seconds_text(double seconds) {
    return Json(seconds).dump();
}

}  // namespace

std::optional<std::string> first_event_fault(const EventList& events) {
    // What is held down now ("button:Button.left"), with the index of its press.
    std::unordered_map<std::string, std::size_t> held;
    double previous_s = 0.0;
    for (std::size_t index = 0; index < events.size(); ++index) {
        const Json& event = events[index];
        const EventRule* rule = nullptr;
        if (std::string fault = event_fault(event, rule); !fault.empty()) return at(index, fault);

        const double timestamp_s = event.find("timestamp")->get<double>();
        if (timestamp_s < 0) return at(index, "\"timestamp\" must not be negative");
        if (timestamp_s < previous_s)
            return at(index, "\"timestamp\" " + seconds_text(timestamp_s) +
                                 " goes back before the previous event's " +
                                 seconds_text(previous_s));
        previous_s = timestamp_s;

        if (rule->pairing == Pairing::none) continue;
        const std::string& what = event.find(rule->paired_by)->get_ref<const std::string&>();
        const std::string held_key = std::string(rule->paired_by) + ":" + what;
        if (rule->pairing == Pairing::press) {
            if (const auto it = held.find(held_key); it != held.end())
                return at(index, what + " pressed again before the release of its press at event " +
                                     std::to_string(it->second));
            held.emplace(held_key, index);
        } else if (held.erase(held_key) == 0) {
            return at(index, what + " released without a press");
        }
    }
    if (!held.empty()) {
        const auto first =
            std::min_element(held.begin(), held.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        const std::string what = first->first.substr(first->first.find(':') + 1);
        return at(first->second, what + " is pressed and never released");
    }
    return std::nullopt;
}

}  // namespace kestrova
