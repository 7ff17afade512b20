#include "request_guards.h"

#include <array>
#include <exception>
#include <string>

#include "library/json_file.h"

namespace kestrova {
namespace {

constexpr std::array<std::string_view, 3> OWN_HOST_NAMES{"localhost", "127.0.0.1", "[::1]"};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool is_own_host(std::string_view host_header, int port) {
    std::string suffix = ":";
    suffix += std::to_string(port);
    if (!host_header.ends_with(suffix)) return false;
    const std::string_view name = host_header.substr(0, host_header.size() - suffix.size());
    for (std::string_view own : OWN_HOST_NAMES)
        if (equal_ignoring_case(name, own)) return true;
    return false;
}

bool is_own_origin(std::string_view origin, int port) {
    constexpr std::string_view scheme = "http://";
    if (origin.size() < scheme.size() ||
        !equal_ignoring_case(origin.substr(0, scheme.size()), scheme))
        return false;
    return is_own_host(origin.substr(scheme.size()), port);
}

bool changes_state(std::string_view method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

std::optional<nlohmann::ordered_json> parse_request_body(std::string_view body) {
    if (body.empty()) return nlohmann::ordered_json::object();
    try {
        nlohmann::ordered_json parsed = parse_json_text(body);
        if (!parsed.is_object()) return std::nullopt;
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kestrova
