#include "preferences_route.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "engine/app_state.h"
#include "platform/login_start.h"
#include "preferences_file.h"
#include "preferences_json.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

ApiAnswer failure(int status, const std::string& error) {
    return {status, {{"success", false}, {"error", error}}};
}

// Takes what the system says about starting at login into the state and answers with every
// preference. Asks the system before taking the lock.
ApiAnswer current_preferences() {
    const bool at_login = platform::starts_at_login();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (state.preferences.start_at_login != at_login) {
        state.preferences.start_at_login = at_login;
        note_preferences_change();
    }
    return {200, {{"success", true}, {"preferences", preferences_json(state.preferences)}}};
}

// Changes the system's list; the reason when the system refuses.
std::optional<std::string> change_start_at_login(bool enabled) {
    try {
        platform::set_start_at_login(enabled);
        return std::nullopt;
    } catch (const std::exception& refusal) {
        return refusal.what();
    }
}

ApiAnswer change_preferences(const Json& body) {
    {
        Preferences checked;
        if (auto refusal = apply_preferences_change(body, checked)) return failure(400, *refusal);
    }
    std::optional<std::string> login_refusal;
    if (auto it = body.find("start_at_login"); it != body.end())
        login_refusal = change_start_at_login(it->get<bool>());

    ApiAnswer answer = current_preferences();
    if (!login_refusal) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        Preferences& preferences = state.preferences;
        const bool at_login = preferences.start_at_login;
        // Only the keys sent change, so concurrent changes of other keys are kept.
        (void)apply_preferences_change(body, preferences);
        preferences.start_at_login = at_login;
        note_preferences_change();
        answer.body["preferences"] = preferences_json(preferences);
    }
    try {
        write_newest_preferences();
    } catch (const std::exception& error) {
        return failure(500, std::string("Cannot save the preferences: ") + error.what());
    }
    if (login_refusal) return failure(500, "Cannot change starting at login: " + *login_refusal);
    return answer;
}

}  // namespace

ApiAnswer preferences_route(std::string_view method, const Json& body) {
    if (method == "GET") return current_preferences();
    return change_preferences(body);
}

}  // namespace kestrova
