// Placeholder until the playback engine lands: honours the start rule and ends at once.
#include "playback.h"

#include <thread>

#include "app_state.h"
#include "platform/backend.h"

namespace kestrova {
namespace {

PointerControllerFactory& controller_factory() {
    static PointerControllerFactory factory = [] { return platform::create_pointer_controller(); };
    return factory;
}

}  // namespace

void play_macro() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (state.recorded_events->empty() || state.playing) return;
    state.playing = false;
    state.loop_count = 0;
}

void start_playback_thread() { std::thread(play_macro).detach(); }

void stop_playback() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    state.stop_playback = true;
    state.playing = false;
}

void release_held_buttons() {}

void set_pointer_controller_factory(PointerControllerFactory factory) {
    controller_factory() = std::move(factory);
}

}  // namespace kestrova
