// The playback with the real pointer under Wine: only a device's input gives way. Input from
// the X server is a device's; another process's SetCursorPos is not.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "engine/playback_run.h"
#include "platform/backend.h"
#include "win32_input_helpers.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

bool playing() {
    return get_status()["playing"].get<bool>();
}

fs::path this_program_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

// Runs a program to its end; false when it cannot start or fails.
bool run_program(const std::wstring& command_line) {
    std::wstring command = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 30'000);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status == 0;
}

class Win32PlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        set_playback_wait_function(nullptr);
        set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events = std::make_shared<EventList>(nlohmann::ordered_json::parse(R"([
            {"type":"move","x":100,"y":100,"timestamp":0},
            {"type":"click_press","x":100,"y":100,"button":"Button.left","timestamp":0.05},
            {"type":"move","x":600,"y":400,"timestamp":3.0},
            {"type":"click_release","x":600,"y":400,"button":"Button.left","timestamp":3.1}])")
                                                                .get<EventList>());
    }
    void TearDown() override {
        EXPECT_TRUE(wait_for_playback_workers(10s));
        reset_app_state();
    }

    // Starts the macro and waits until it holds the button in its 3 s gap.
    static void start_and_hold() {
        SetCursorPos(0, 0);
        start_playback_thread();
        ASSERT_TRUE(eventually([] { return playback_progress().event_index >= 3; }, 5s));
    }
};

// X-server input reaches Windows programs under Wine as a device's (XTEST, from xdotool).
TEST_F(Win32PlaybackTest, AnXServerMoveDuringAHeldPressEndsThePlayback) {
    start_and_hold();
    const auto moved_at = std::chrono::steady_clock::now();
    int step = 0;
    // The watch's hook may still be going in: the hand moves on until the playback gives way.
    ASSERT_TRUE(eventually(
        [&] {
            ++step;
            // Wine starts a Unix program through start.exe's /unix.
            EXPECT_TRUE(run_program(L"start.exe /wait /unix /usr/bin/xdotool mousemove " +
                                    std::to_wstring(700 + step % 2) + L" 500"))
                << "cannot run xdotool";
            return !playing();
        },
        10s))
        << "the playback did not give way";
    std::cout << "gave way "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           moved_at)
                     .count()
              << " ms after the first move\n";
    ASSERT_TRUE(wait_for_playback_workers(5s));
    const POINT at = testing::cursor_position();
    EXPECT_EQ(at.y, 500);
    EXPECT_FALSE(left_button_down()) << "the button is still held";
}

// A program that sets the pointer (a game re-centring it) is no hand: the playback plays on.
TEST_F(Win32PlaybackTest, AnotherProcessesSetCursorPosIsNoHand) {
    start_and_hold();
    const fs::path mover = this_program_folder() / "kestrova_set_cursor.exe";
    ASSERT_TRUE(run_program(L"\"" + mover.wstring() + L"\" 700 500"));
    ASSERT_TRUE(wait_for_playback_workers(10s));
    const POINT at = testing::cursor_position();
    EXPECT_EQ(at.x, 600) << "the playback did not play on";
    EXPECT_EQ(at.y, 400);
    EXPECT_FALSE(left_button_down());
}

}  // namespace
}  // namespace kestrova
