#include "tray.h"

#include "browser_launch.h"
#include "engine/console.h"
#include "process_end.h"
#include "tray_icon_image.h"

namespace kestrova {

void prepare_tray() {
    platform::prepare_tray_environment();
}

void setup_tray_icon() {
    platform::TrayIconSpec spec;
    spec.name = "Kestrova";
    spec.image = create_tray_icon();
    spec.title = "Kestrova\nClick to open";
    spec.menu = {
        {"Open Kestrova", [](platform::TrayIcon&, const platform::TrayMenuItem&) { open_app(); }},
        {"Exit", quit_app},
    };
    spec.on_no_tray = [](const std::string& why) {
        console_line("System tray error: " + why + ". Running without tray.");
    };
    spec.on_tray_appeared = [] { console_line(TRAY_APPEARED_LINE); };
    platform::run_tray_icon(spec);
}

void quit_app(platform::TrayIcon& icon, const platform::TrayMenuItem&) {
    end_process_releasing_buttons([&icon] {
        console_line("\n🛑 Shutting down Kestrova...");
        icon.stop();
    });
}

}  // namespace kestrova
