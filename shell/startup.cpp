#include "startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "banner.h"
#include "browser_launch.h"
#include "control/hotkeys.h"
#include "control/http_server.h"
#include "control/keybinds.h"
#include "control/preferences_file.h"
#include "control/scheduler.h"
#include "data_paths.h"
#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "engine/console.h"
#include "engine/recorder.h"
#include "exit_requests.h"
#include "instance_file.h"
#include "library/json_file.h"
#include "page_address.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/input_backend.h"
#include "platform/process_setup.h"
#include "resources.h"
#include "tray.h"

namespace kestrova {
namespace {

constexpr const char* WAYLAND_SESSION_LINE =
    "Wayland session: hotkeys, recording and playback reach only applications running "
    "through XWayland, not native Wayland windows. For full use, log in to an X11 (Xorg) "
    "session.";
constexpr const char* GNOME_HELPER_LINE =
    "On GNOME, the GNOME Shell helper gives full use: install it from the page or with "
    "\"kestrova gnome-helper install\", then log out and back in once.";
constexpr const char* GNOME_SESSION_LINE =
    "GNOME Wayland session: input through the GNOME Shell helper. Keys cannot be recorded "
    "here; colour waits need an X11 session.";

void prepare_process() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::set_display_error_sink(error_line);
    platform::prepare_process();
    end_process_on_exit_requests();
}

void run_mouse_hook_thread() {
    try {
        auto hook = platform::create_mouse_hook();
        start_mouse_listener(*hook);
    } catch (const std::exception& failure) {
        error_line(std::string("Mouse listener stopped: ") + failure.what());
    } catch (...) {
    }
}

void run_keyboard_hook_thread() {
    try {
        auto hook = platform::create_keyboard_hook();
        start_keyboard_listener(*hook);
    } catch (...) {
        // Without a hook the hotkeys stay dead; the page still works.
    }
}

// The backend is picked before the first hook starts; on GNOME's Wayland session that may
// wait a few seconds for the shell's extension.
void pick_input_backend() {
    const platform::InputBackend backend = platform::input_backend();
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.input_backend = std::string(platform::input_backend_name(backend));
    }
    if (backend == platform::InputBackend::gnome) {
        console_line(GNOME_SESSION_LINE);
    } else if (platform::wayland_session()) {
        error_line(WAYLAND_SESSION_LINE);
        if (platform::gnome_desktop()) error_line(GNOME_HELPER_LINE);
    }
}

[[noreturn]] void idle_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

void check_accessibility_permissions() {
    // Only macOS asks the user for a permission to observe and generate input.
}

void safe_start_listeners() {
    check_accessibility_permissions();
    pick_input_backend();
    try {
        std::thread(run_mouse_hook_thread).detach();
    } catch (...) {
    }
    try {
        std::thread(run_keyboard_hook_thread).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } catch (...) {
    }
}

int run_app() {
    prepare_process();
    prepare_tray();

    const ResourceLocation resources = locate_resources(program_dir());
    AppPaths paths;
    paths.BASE_DIR = resources.base_dir;
    paths.packaged_mode = resources.packaged_mode;
    paths.USER_DATA_DIR = user_data_dir();
    paths.MACROS_DIR = paths.USER_DATA_DIR / "saved_macros";
    paths.KEYBINDS_FILE = paths.USER_DATA_DIR / "keybinds.json";
    set_app_paths(paths);
    reset_app_state();

    const PagePortChoice port = page_port_from(std::getenv("KESTROVA_PORT"));
    if (!port.complaint.empty()) error_line(port.complaint);
    set_page_port(port.port);

    try {
        std::filesystem::create_directories(paths.USER_DATA_DIR);
        std::filesystem::create_directories(paths.MACROS_DIR);
    } catch (const std::exception& failure) {
        error_line(std::string("Cannot create the data folder: ") + failure.what());
        return 1;
    }
    // What a save or a binding change killed halfway (power loss, SIGKILL) left behind.
    remove_abandoned_temporaries(paths.USER_DATA_DIR);
    remove_abandoned_temporaries(paths.MACROS_DIR);

    const nlohmann::ordered_json keybinds = load_keybinds();
    const Preferences preferences = load_preferences();
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.keybinds = keybinds;
        state.preferences = preferences;
    }
    for (const std::string& line : banner_lines(keybinds, page_url())) console_line(line);

    start_scheduler_thread();
    const bool serving = start_http_server_thread(page_port());
    if (serving) write_instance_file(paths.USER_DATA_DIR, page_port());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    safe_start_listeners();
    // A port held by another program would show that program's page as this one's.
    if (serving) start_browser_launch_thread();

    try {
        setup_tray_icon();
    } catch (const std::exception& failure) {
        console_line(std::string("System tray error: ") + failure.what() +
                     ". Running without tray.");
    }
    idle_forever();
}

}  // namespace kestrova
