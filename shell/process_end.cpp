#include "process_end.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/console.h"
#include "engine/playback.h"
#include "instance_file.h"

namespace kestrova {
namespace {

constexpr auto RELEASE_DEADLINE = std::chrono::seconds(1);
// Well inside the deadline: a console that takes no output costs the last lines, not the exit.
constexpr auto CONSOLE_FLUSH_TIMEOUT = std::chrono::milliseconds(300);

// True when the deadline is being watched.
bool start_release_deadline() {
    try {
        std::thread([] {
            std::this_thread::sleep_for(RELEASE_DEADLINE);
            std::_Exit(0);
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void end_process_releasing_buttons(const std::function<void()>& last_step) {
    // Without a deadline a release on a hung display could keep the program alive for ever;
    // ending at once is the lesser harm.
    if (start_release_deadline()) {
        release_held_buttons();
        remove_instance_file();
        try {
            if (last_step) last_step();
        } catch (...) {
            // Nothing may keep the program from ending.
        }
        flush_console_lines(CONSOLE_FLUSH_TIMEOUT);
    }
    std::_Exit(0);
}

}  // namespace kestrova
