#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "library/json_file.h"
#include "platform/file_system.h"
#include "support/test_environment.h"

namespace kestrova::testing {

// Sets TZ for the life of the object, so local times in files are predictable.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        set_environment("TZ", zone);
        reload_time_zone();
    }
    ~ScopedTimeZone() {
        set_environment("TZ", old_);
        reload_time_zone();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> old_;
};

// A fresh data folder and resource folder under the temporary folder, made the app's.
inline AppPaths make_temporary_app_paths(const std::string& label) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("kestrova-" + label + "-" + std::to_string(platform::current_process_id()));
    fs::remove_all(root);
    AppPaths paths;
    paths.BASE_DIR = root / "resources";
    paths.USER_DATA_DIR = root / "data";
    paths.MACROS_DIR = paths.USER_DATA_DIR / "saved_macros";
    paths.KEYBINDS_FILE = paths.USER_DATA_DIR / "keybinds.json";
    fs::create_directories(paths.MACROS_DIR);
    fs::create_directories(paths.BASE_DIR / "templates");
    fs::create_directories(paths.BASE_DIR / "static");
    set_app_paths(paths);
    return paths;
}

inline void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string fixture_text(const std::string& name) {
    return read_whole_file(std::filesystem::path(KESTROVA_FIXTURES_DIR) / name);
}

inline void set_events(EventList events) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    replace_events(state, std::make_shared<EventList>(std::move(events)));
}

inline EventList current_events() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return *state.recorded_events;
}

inline std::uint64_t current_events_version() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return state.events_version;
}

inline HumanizationSettings current_settings() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return state.settings;
}

}  // namespace kestrova::testing
