#include "update_check.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "engine/app_state.h"
#include "shell/update_defaults.h"
#include "version_compare.h"

namespace kestrova {
namespace {

// For the whole exchange, name look-up included.
constexpr auto REQUEST_TIMEOUT = std::chrono::milliseconds(5000);
// A version answer is a few dozen bytes; anything far larger is not one.
constexpr std::size_t MAX_ANSWER_BYTES = 64 * 1024;

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// "http" or "https" and what follows "://", or nullopt for any other address.
std::optional<std::pair<std::string, std::string_view>> split_web_scheme(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    std::string scheme = lower_case(url.substr(0, separator));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return std::make_pair(std::move(scheme), url.substr(separator + 3));
}

// Blanks, control characters and the characters an address must always percent-encode.
bool has_character_unfit_for_address(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) {
        return c <= ' ' || c == 0x7f ||
               std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

}  // namespace

std::string update_service_url() {
    if (const char* chosen = std::getenv("KESTROVA_UPDATE_URL")) return chosen;
    return DEFAULT_UPDATE_SERVICE_URL;
}

std::optional<ServiceAddress> split_service_url(std::string_view url) {
    const auto parts = split_web_scheme(url);
    if (!parts || has_character_unfit_for_address(url)) return std::nullopt;
    const auto& [scheme, rest] = *parts;
    const auto path_start = rest.find('/');
    const std::string_view host_port = rest.substr(0, path_start);
    if (host_port.empty() || host_port.front() == ':') return std::nullopt;
    std::string path =
        path_start == std::string_view::npos ? std::string() : std::string(rest.substr(path_start));
    while (!path.empty() && path.back() == '/') path.pop_back();
    return ServiceAddress{scheme + "://" + std::string(host_port), path};
}

std::string offered_download_url(const nlohmann::json& answer, const std::string& default_url) {
    const auto it = answer.find("download_url");
    if (it == answer.end() || !it->is_string()) return default_url;
    const auto& url = it->get_ref<const std::string&>();
    const auto parts = split_web_scheme(url);
    // Only a web address is offered on the page; anything else (javascript:, file:, text
    // that is no address) could do harm there.
    if (!parts || parts->second.empty() || parts->second.front() == '/' ||
        has_character_unfit_for_address(url))
        return default_url;
    return url;
}

bool apply_version_answer(std::string_view body) {
    try {
        const nlohmann::json answer = nlohmann::json::parse(body);
        if (!answer.is_object()) return false;
        std::string latest = APP_VERSION;
        if (const auto it = answer.find("version"); it != answer.end()) {
            if (!it->is_string()) return false;
            latest = it->get<std::string>();
        }
        const std::string download_url = offered_download_url(answer, DEFAULT_DOWNLOAD_URL);

        AppState& state = app_state();
        {
            std::lock_guard lock(state.mutex);
            state.latest_version = latest;
            state.download_url = download_url;
        }
        const bool newer = is_newer_version(latest, APP_VERSION);
        {
            std::lock_guard lock(state.mutex);
            state.update_available = newer;
        }
        return newer;
    } catch (...) {
        return false;
    }
}

bool check_for_updates() {
    try {
        const auto address = split_service_url(update_service_url());
        if (!address) return false;
        const auto reply = platform::http_get(*address, address->path_prefix + "/api/v1/version",
                                              std::string("Kestrova/") + APP_VERSION,
                                              REQUEST_TIMEOUT, MAX_ANSWER_BYTES);
        if (!reply || reply->status != 200) return false;
        return apply_version_answer(reply->body);
    } catch (...) {
        return false;
    }
}

}  // namespace kestrova
