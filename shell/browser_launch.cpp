#include "browser_launch.h"

#include <chrono>
#include <thread>

#include "engine/app_paths.h"
#include "page_address.h"
#include "platform/browser.h"
#include "update_check.h"

namespace kestrova {

void open_app() {
    platform::open_in_browser(page_url());
}

void delayed_browser_open() {
    try {
        using namespace std::chrono_literals;
        std::this_thread::sleep_for(app_paths().packaged_mode ? 3s : 1s);
        check_for_updates();
        open_app();
    } catch (...) {
    }
}

void start_browser_launch_thread() {
    try {
        std::thread(delayed_browser_open).detach();
    } catch (...) {
    }
}

}  // namespace kestrova
