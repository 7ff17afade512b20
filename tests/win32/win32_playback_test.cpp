// The playback with the real pointer under Wine: another input's move gives way.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "engine/playback_run.h"
#include "platform/backend.h"
#include "win32_input_helpers.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool left_button_down() {
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

TEST(Win32Playback, AnotherInputsMoveDuringAHeldPressEndsThePlayback) {
    reset_app_state();
    set_playback_wait_function(nullptr);
    set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events = std::make_shared<EventList>(nlohmann::ordered_json::parse(R"([
            {"type":"move","x":100,"y":100,"timestamp":0},
            {"type":"click_press","x":100,"y":100,"button":"Button.left","timestamp":0.05},
            {"type":"move","x":600,"y":400,"timestamp":3.0},
            {"type":"click_release","x":600,"y":400,"button":"Button.left","timestamp":3.1}])")
                                                                .get<EventList>());
    }
    SetCursorPos(0, 0);
    start_playback_thread();
    // The third event read: the playback holds the button in its 3 s gap.
    ASSERT_TRUE(eventually([] { return playback_progress().event_index >= 3; }, 5s));

    const auto moved_at = std::chrono::steady_clock::now();
    testing::inject_move_to(700, 500);
    // Only a hang fails; the aim is 100 ms, printed below.
    ASSERT_TRUE(eventually([] { return !get_status()["playing"].get<bool>(); }, 2s))
        << "the playback did not give way";
    std::cout << "gave way "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           moved_at)
                     .count()
              << " ms after the move\n";
    ASSERT_TRUE(wait_for_playback_workers(5s));
    const POINT at = testing::cursor_position();
    EXPECT_EQ(at.x, 700);
    EXPECT_EQ(at.y, 500);
    EXPECT_FALSE(left_button_down()) << "the button is still held";
    reset_app_state();
}

}  // namespace
}  // namespace kestrova
