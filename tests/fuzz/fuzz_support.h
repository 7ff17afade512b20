#pragma once

// What every fuzz target shares: a private data folder, no display, playback that neither
// sleeps nor touches the real pointer, and a check that aborts (a finding) when it fails.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/app_paths.h"
#include "engine/pixel_source.h"
#include "engine/playback.h"
#include "platform/pointer_controller.h"
#include "platform/screen_pixels.h"

namespace kestrova::fuzz {

// Aborts with a message: libFuzzer keeps the input that got here as a finding.
#define KESTROVA_FUZZ_CHECK(condition)                                                         \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// Goes nowhere and stops the playback driving it after `budget` moves, so a macro with
// absurd distances or a loop still ends quickly.
class BudgetPointer final : public platform::PointerController {
  public:
    explicit BudgetPointer(std::size_t budget) : budget_(budget) {}
    platform::ScreenPoint position() override { return position_; }
    void move_to(double x, double y) override {
        position_ = {x, y};
        if (++moves_ == budget_) stop_playback();
    }
    void press(platform::MouseButton) override {}
    void release(platform::MouseButton) override {}

  private:
    platform::ScreenPoint position_;
    std::size_t budget_;
    std::size_t moves_ = 0;
};

inline constexpr std::size_t PLAYBACK_MOVE_BUDGET = 2000;

// A black screen that goes away after `budget` looks, so a colour wait of up to an hour
// (waits return at once here) ends the playback within a bounded number of looks.
class BudgetScreen final : public platform::PixelReader {
  public:
    explicit BudgetScreen(int budget) : budget_(budget) {}
    std::optional<platform::Rgb> read(int x, int y) override {
        if (looks_++ == budget_) throw std::runtime_error("screen gone");
        if (x < 0 || y < 0 || x >= 1920 || y >= 1080) return std::nullopt;
        return platform::Rgb{};
    }

  private:
    int budget_;
    int looks_ = 0;
};

inline constexpr int COLOR_LOOK_BUDGET = 64;

// Once per process: a fresh data folder under the temporary folder made the app's (removed
// at exit), no X display (the preview asks for the screen size), and playback workers
// that get a BudgetPointer, a BudgetScreen and waits that return at once.
inline const AppPaths& prepare_fuzz_process(const char* label) {
    namespace fs = std::filesystem;
    std::string pattern =
        (fs::temp_directory_path() / ("kestrova-fuzz-" + std::string(label) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    AppPaths paths;
    paths.BASE_DIR = fs::path(pattern) / "resources";
    paths.USER_DATA_DIR = fs::path(pattern) / "data";
    paths.MACROS_DIR = paths.USER_DATA_DIR / "saved_macros";
    paths.KEYBINDS_FILE = paths.USER_DATA_DIR / "keybinds.json";
    fs::create_directories(paths.MACROS_DIR);
    fs::create_directories(paths.BASE_DIR);
    set_app_paths(paths);
    static const std::string root = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });

    unsetenv("DISPLAY");
    // A request to start at login writes its entry here, never into the session's own folder.
    setenv("XDG_CONFIG_HOME", (fs::path(pattern) / "config").c_str(), 1);
    set_pointer_controller_factory(
        [] { return std::make_unique<BudgetPointer>(PLAYBACK_MOVE_BUDGET); });
    set_playback_wait_function([](double) {});
    set_device_input_watch_factory(nullptr);  // no display: no hand to give way to
    set_pixel_reader_factory([] { return std::make_unique<BudgetScreen>(COLOR_LOOK_BUDGET); });
    return app_paths();
}

// Empties the data folder's macros folder and removes the bindings file.
inline void clear_data_folder() {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(app_paths().MACROS_DIR))
        fs::remove_all(entry.path());
    fs::remove(app_paths().KEYBINDS_FILE);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kestrova::fuzz
