// The scheduler's passes on a test clock: a due start plays the macro, a start while a
// recording runs is skipped with one console line, and starts missed for a while are counted
// in one line and never made up.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "control/scheduler.h"
#include "control/schedules_file.h"
#include "engine/playback.h"
#include "platform/backend.h"
#include "library/json_file.h"
#include "macro_test_support.h"
#include "platform/fake/fake_pointer_controller.h"
#include "support/captured_console.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::time_t NOON = 1774612800;  // 2026-03-27T12:00:00Z

class SchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paths_ = testing::make_temporary_app_paths("scheduler");
        reset_app_state();
        testing::write_text_file(paths_.MACROS_DIR / "login.json",
                                 R"({"events": [{"type": "move", "x": 7, "y": 8, "timestamp": 0}]})");
        set_pointer_controller_factory(
            [] { return std::make_unique<platform::fake::FakePointerController>(); });
        set_playback_wait_function([](double) {});
        Schedule every_minute;
        every_minute.id = 1;
        every_minute.macro = "login";
        every_minute.kind = Schedule::Kind::every;
        every_minute.every_minutes = 1;
        every_minute.runs = 2;
        every_minute.counted_from = static_cast<double>(NOON);
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.schedules = {every_minute};
        state.next_schedule_id = 2;
    }
    void TearDown() override {
        EXPECT_TRUE(wait_for_playback_workers(10s));
        set_playback_wait_function(nullptr);
        set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
        reset_app_state();
        fs::remove_all(paths_.BASE_DIR.parent_path());
    }

    testing::ScopedTimeZone zone_{"UTC"};
    AppPaths paths_;
};

TEST_F(SchedulerTest, ADueStartPlaysTheMacroItsRunsAndSaysSo) {
    capture_console_stdout();
    EXPECT_EQ(make_due_starts(NOON + 59), NOON + 60) << "nothing due yet";
    EXPECT_EQ(make_due_starts(NOON + 60), NOON + 120);
    ASSERT_TRUE(wait_for_playback_workers(10s));
    const std::string output = captured_console_stdout();
    EXPECT_NE(output.find("Schedule 1 (\"login\"): playing\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Loop iteration: 2\n"), std::string::npos) << "runs: 2\n" << output;
    EXPECT_EQ(get_status()["last_playback"], "finished");
    const auto file = nlohmann::json::parse(read_whole_file(schedules_file_path()));
    EXPECT_EQ(file["schedules"][0]["counted_from"], static_cast<double>(NOON + 60));
}

TEST_F(SchedulerTest, AStartDuringARecordingIsSkippedWithOneLine) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recording = true;
    }
    capture_console_stdout();
    make_due_starts(NOON + 60);
    const std::string output = captured_console_stdout();
    EXPECT_EQ(output, "Schedule 1 (\"login\"): start skipped, a recording is running\n");
    EXPECT_EQ(get_status()["playback_serial"], 0);
    capture_console_stdout();
    make_due_starts(NOON + 61);
    EXPECT_EQ(captured_console_stdout(), "") << "the skipped start is not tried again";
}

TEST_F(SchedulerTest, MissedStartsAreCountedOnceAndNotMadeUp) {
    capture_console_stdout();
    // Ten starts fell while the machine slept; the last is 45 s late, too late to make.
    make_due_starts(NOON + 600 + 45);
    const std::string output = captured_console_stdout();
    EXPECT_EQ(output,
              "Schedule 1 (\"login\"): 10 starts were missed while Kestrova was not running or "
              "the computer slept; missed starts are not made up\n");
    EXPECT_EQ(get_status()["playback_serial"], 0);

    // Woken on time again: the next start is made, alone.
    capture_console_stdout();
    make_due_starts(NOON + 660 + 2);
    ASSERT_TRUE(wait_for_playback_workers(10s));
    const std::string next = captured_console_stdout();
    EXPECT_NE(next.find("Schedule 1 (\"login\"): playing\n"), std::string::npos) << next;
    EXPECT_EQ(next.find("missed"), std::string::npos) << next;
}

}  // namespace
}  // namespace kestrova
