#include "macro_files.h"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "engine/console.h"
#include "engine/screen_mapping.h"
#include "json_file.h"
#include "local_time.h"
#include "macro_names.h"
#include "macro_summaries.h"
#include "platform/file_system.h"
#include "platform/screen.h"
#include "platform/utf8_path.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

nlohmann::ordered_json read_json_file(const fs::path& path) {
    return parse_json_text(read_whole_file(path));
}

// The nine settings as a file holds them: a missing key takes its initial value, a number
// is clamped to its setting's range as the settings request clamps it, a value that is not
// a number fails the whole load before any setting changes.
HumanizationSettings settings_from_file(const nlohmann::ordered_json& stored) {
    if (!stored.is_object()) throw std::runtime_error("'humanization_settings' is not an object");
    HumanizationSettings settings;
    for (const SettingInfo& setting : SETTINGS_TABLE) {
        auto it = stored.find(setting.name);
        if (it == stored.end()) {
            settings.*setting.member = setting.initial;
        } else if (it->is_number()) {
            settings.*setting.member = clamped_setting(setting, it->get<double>());
        } else {
            throw std::runtime_error(std::string("'") + setting.name +
                                     "' is not a number: " + it->dump());
        }
    }
    return settings;
}

}  // namespace

std::optional<fs::path> macro_file_path(std::string_view name) {
    if (leaves_macro_folder(name, platform::windows_file_name_rules())) return std::nullopt;
    return app_paths().MACROS_DIR / path_from_utf8(std::string(name) + ".json");
}

bool save_macro(const std::string& name) {
    if (macro_name_refusal(name, current_macro_name_rules())) return false;
    const std::optional<fs::path> path = macro_file_path(name);
    if (!path) return false;

    std::shared_ptr<const EventList> events;
    nlohmann::ordered_json stats;
    HumanizationSettings settings;
    std::optional<platform::ScreenBox> screen;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        if (state.recorded_events->empty()) return false;
        // A list grows only while recording (a new recording starts a new list), so
        // otherwise it is shared as it stands and copied after the lock is let go; a
        // recording's list must be copied here, while nothing appends to it.
        if (state.recording)
            events = std::make_shared<const EventList>(*state.recorded_events);
        else
            events = state.recorded_events;
        stats = build_macro_stats(state);
        settings = state.settings;
        screen = state.recorded_screen;
    }

    nlohmann::ordered_json file;
    file["name"] = name;
    file["created"] = iso_local_time(wall_clock_seconds());
    file["events"] = *events;
    file["stats"] = std::move(stats);
    nlohmann::ordered_json& stored_settings = file["humanization_settings"];
    stored_settings = nlohmann::ordered_json::object();
    for (const SettingInfo& setting : SETTINGS_TABLE)
        stored_settings[setting.name] = settings.*setting.member;
    if (screen) file["screen"] = screen_box_json(*screen);

    write_file_atomically(*path, to_file_layout(file));
    return true;
}

bool load_macro(const std::string& name) {
    // A refused name is reported like a file that does not exist.
    const std::optional<fs::path> checked = macro_file_path(name);
    const fs::path path =
        checked ? *checked : app_paths().MACROS_DIR / path_from_utf8(name + ".json");
    std::error_code error;
    if (!checked || !fs::exists(path, error)) {
        console_line("❌ Macro file not found: " + utf8_from_path(path));
        return false;
    }
    console_line("Loading macro from: " + utf8_from_path(path));

    const char* step = "reading the file";
    try {
        nlohmann::ordered_json data = read_json_file(path);
        if (!data.is_object() || !data.contains("events")) {
            console_line("❌ No 'events' key in macro file");
            return false;
        }
        step = "taking the events";
        nlohmann::ordered_json& events = data["events"];
        if (!events.is_array()) throw std::runtime_error("'events' is not a list");
        auto loaded = std::make_shared<EventList>(
            std::move(events.get_ref<nlohmann::ordered_json::array_t&>()));
        const std::size_t count = loaded->size();
        // A file without a screen, or with one that cannot be read, plays as recorded.
        const auto stored_screen = data.find("screen");
        const std::optional<platform::ScreenBox> recorded_screen =
            stored_screen != data.end() ? screen_box_from_json(*stored_screen) : std::nullopt;
        const std::optional<platform::ScreenBox> current_screen = platform::screen_box();
        {
            AppState& state = app_state();
            std::lock_guard lock(state.mutex);
            // The replaced list leaves with `loaded`, freed after the lock is let go: a long
            // recording takes milliseconds to free.
            loaded = replace_events(state, std::move(loaded));
            state.recorded_screen = recorded_screen;
            state.current_screen = current_screen;
        }
        loaded.reset();
        console_line("✓ Loaded " + std::to_string(count) + " events");

        step = "taking the humanization settings";
        auto stored = data.find("humanization_settings");
        if (stored != data.end()) {
            const HumanizationSettings settings = settings_from_file(*stored);
            {
                AppState& state = app_state();
                std::lock_guard lock(state.mutex);
                state.settings = settings;
            }
            console_line("✓ Loaded humanization settings");
        }
        return true;
    } catch (const std::exception& failure) {
        console_line(std::string("❌ Error loading macro: ") + failure.what());
        error_line(std::string("Traceback: load_macro(") + utf8_from_path(path) +
                   ") failed while " + step + ": " + failure.what());
    } catch (...) {
        console_line("❌ Error loading macro: unknown failure");
        error_line(std::string("Traceback: load_macro(") + utf8_from_path(path) +
                   ") failed while " + step);
    }
    return false;
}

nlohmann::ordered_json list_macros() {
    nlohmann::ordered_json summaries = nlohmann::ordered_json::array();
    std::vector<fs::path> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(app_paths().MACROS_DIR)) {
        if (!utf8_from_path(entry.path().filename()).ends_with(".json")) continue;
        std::optional<nlohmann::ordered_json> summary = read_macro_summary(entry.path());
        // Deleted by another request since the folder was listed: not part of the listing.
        if (!summary) continue;
        summaries.push_back(std::move(*summary));
        listed.push_back(entry.path());
    }
    forget_macro_summaries_except(listed);
    return summaries;
}

bool delete_macro(const std::string& name) {
    if (name.empty()) return false;
    const std::optional<fs::path> path = macro_file_path(name);
    if (!path) return false;
    return platform::remove_file(*path);
}

}  // namespace kestrova
