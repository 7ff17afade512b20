#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/version_request.h"

namespace kestrova {

using platform::HttpReply;
using platform::ServiceAddress;

// The version service's base address: the environment variable KESTROVA_UPDATE_URL when it
// is set (an empty value switches the check off), else the address built in when the
// program was configured.
std::string update_service_url();

// nullopt unless the address is an http or https address with a host.
std::optional<ServiceAddress> split_service_url(std::string_view url);

// The download address to offer for a version answer: its `download_url` when that is an
// http or https address, else `default_url`.
std::string offered_download_url(const nlohmann::json& answer, const std::string& default_url);

// Takes a version answer (the body of a status-200 reply) into the app state: sets
// latest_version and download_url, then update_available. Returns update_available; false
// on any failure, keeping what was set before the failure. Never throws.
bool apply_version_answer(std::string_view body);

// Asks the version service whether a newer version exists (GET <base>/api/v1/version, 5 s
// time-out, certificates verified) and applies its answer. Returns true when a newer
// version exists; false otherwise, also on any failure. Never throws.
bool check_for_updates();

}  // namespace kestrova
