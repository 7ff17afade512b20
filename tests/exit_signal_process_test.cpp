// The program ended by a signal (Ctrl-C, kill, a closed terminal) as a user or a desktop
// session ends it: status 0, nothing more on the console, and no button left pressed on the
// display, also while a playback holds one and when the display is gone or hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/child_process.h"
#include "support/program_under_test.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "support/xtest_input.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long the recorded click holds the left button down. The playback holds it about as
// long, far longer than the test needs to see it down and send its signal.
constexpr auto RECORDED_HOLD = 5s;

constexpr unsigned int ANY_BUTTON =
    Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// The buttons the X server holds down, asked from the test's own connection.
unsigned int buttons_down(Display* display) {
    Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y,
                  &mask);
    return mask & ANY_BUTTON;
}

class ExitProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/kestrova-exit-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        home_ = folder;
        display_ = testing::open_test_display(xvfb_.display_name());
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        close_display();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    // Before the server goes: Xlib would end the test on a lost connection.
    void close_display() {
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
    }

    // The program on the private display, with a home and a port of its own, no session bus
    // (so no tray), no browser and no update check; returns once its start-up is over.
    std::unique_ptr<testing::ChildProcess> start_program(const std::string& browser = "/bin/true") {
        testing::Environment environment = testing::program_environment(
            home_, testing::free_loopback_port(), xvfb_.display_name());
        environment["KESTROVA_BROWSER"] = browser;
        auto program = std::make_unique<testing::ChildProcess>(KESTROVA_BINARY, environment);
        EXPECT_TRUE(program->wait_for_stdout_line("Running without tray.", 60s))
            << program->stderr_text();
        return program;
    }

    // Taps the record key until the program answers with a new line holding `answer`;
    // returns that line, empty on time-out. A tap is repeated only when it got no answer at
    // all (the keyboard hook comes up on a thread of its own) or the opposite one: tapping
    // again while a slow answer is on its way would toggle twice.
    std::string toggle_recording(testing::ChildProcess& program, const std::string& answer) {
        std::size_t seen = program.stdout_lines().size();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            testing::xtest_tap(display_, XK_F2);
            const auto tap_deadline = std::chrono::steady_clock::now() + 3s;
            bool answered = false;
            while (!answered && std::chrono::steady_clock::now() < tap_deadline) {
                program.drain_output(10ms);
                const auto& lines = program.stdout_lines();
                for (; seen < lines.size(); ++seen) {
                    if (lines[seen].find(answer) != std::string::npos) return lines[seen];
                    if (lines[seen].find("Recording started") != std::string::npos ||
                        lines[seen].find("Recording stopped") != std::string::npos)
                        answered = true;
                }
            }
        }
        return {};
    }

    // The mouse hook also comes up on a thread of its own: waits until a short recording
    // captures a move.
    void wait_for_mouse_hook(testing::ChildProcess& program) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (int x = 100;; x += 10) {
            ASSERT_NE(toggle_recording(program, "Recording started"), "");
            testing::xtest_move(display_, x, 100);
            const std::string stopped = toggle_recording(program, "Recording stopped. Captured");
            ASSERT_NE(stopped, "");
            if (stopped.find("Captured 0 events") == std::string::npos) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no move was ever recorded";
        }
    }

    // Records a long left click through the program's own hooks, plays it with the playback
    // key and returns once the display reports the left button down.
    void play_long_left_click(testing::ChildProcess& program) {
        ASSERT_NO_FATAL_FAILURE(wait_for_mouse_hook(program));
        ASSERT_NE(toggle_recording(program, "Recording started"), "");
        testing::xtest_move(display_, 300, 200);
        testing::xtest_button(display_, Button1, true);
        std::this_thread::sleep_for(RECORDED_HOLD);  // the length of the recorded press itself
        testing::xtest_button(display_, Button1, false);
        const std::string stopped = toggle_recording(program, "Recording stopped. Captured");
        ASSERT_NE(stopped, "");
        ASSERT_EQ(buttons_down(display_), 0u);

        testing::xtest_move(display_, 5, 5);
        testing::xtest_tap(display_, XK_F3);
        // The worker's last line before it sleeps through the recorded events.
        ASSERT_TRUE(program.wait_for_stdout_line("Loop iteration: 1", 10s))
            << program.stderr_text();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (buttons_down(display_) != Button1Mask && std::chrono::steady_clock::now() < deadline)
            program.drain_output(10ms);
        ASSERT_EQ(buttons_down(display_), Button1Mask) << "the playback never pressed; " << stopped;
    }

    // Sends `signal` and expects the program to end with status 0 without another line: its
    // last line is still the one that holds `last_line_part`.
    void expect_signal_ends_program(testing::ChildProcess& program, int signal,
                                    const std::string& last_line_part) {
        program.send_signal(signal);
        EXPECT_EQ(program.wait_for_exit(10s), 0) << program.stderr_text();
        ASSERT_TRUE(program.wait_for_end_of_output(10s));
        ASSERT_FALSE(program.stdout_lines().empty());
        const std::string& last_line = program.stdout_lines().back();
        EXPECT_NE(last_line.find(last_line_part), std::string::npos) << last_line;
    }

    testing::XvfbServer xvfb_;
    Display* display_ = nullptr;
    fs::path home_;
};

// The program blocks its exit signals in all of its threads; what it starts must not inherit
// that, or a browser it opened would shrug off Ctrl-C and the session's end.
TEST_F(ExitProcessTest, BrowserItOpensStartsWithNoSignalBlocked) {
    const fs::path script = home_ / "browser";
    const fs::path written = home_ / "blocked.txt";
    // The shell reads its own mask with builtins: a command it forks would read it while the
    // shell blocks every signal around that fork.
    std::ofstream(script) << "#!/bin/sh\nwhile IFS= read -r line; do case \"$line\" in SigBlk:*)"
                          << " printf '%s\\n' \"$line\" > '" << written.string() << ".part'; break;;"
                          << " esac; done < /proc/$$/status\nmv '" << written.string() << ".part' '"
                          << written.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    auto program = start_program(script.string());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(written) && std::chrono::steady_clock::now() < deadline)
        program->drain_output(50ms);
    ASSERT_TRUE(fs::exists(written)) << program->stderr_text();
    std::ifstream file(written);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "SigBlk:\t0000000000000000");
}

struct ExitSignal {
    const char* name;
    int number;
};

const ExitSignal EXIT_SIGNALS[] = {
    {"Interrupt", SIGINT},
    {"Terminate", SIGTERM},
    {"HangUp", SIGHUP},
};

class ExitSignalTest : public ExitProcessTest, public ::testing::WithParamInterface<ExitSignal> {};

TEST_P(ExitSignalTest, EndsWithStatusZeroWhileNothingPlays) {
    auto program = start_program();
    expect_signal_ends_program(*program, GetParam().number, "Running without tray.");
}

TEST_P(ExitSignalTest, ReleasesTheButtonAPlaybackHoldsAndEndsWithStatusZero) {
    auto program = start_program();
    play_long_left_click(*program);
    expect_signal_ends_program(*program, GetParam().number, "Loop iteration: 1");
    EXPECT_EQ(buttons_down(display_), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, ExitSignalTest, ::testing::ValuesIn(EXIT_SIGNALS),
                         [](const auto& test) { return std::string(test.param.name); });

// The session's X server goes before the program does, as when a desktop session ends.
struct DisplayEnd {
    const char* name;
    void (testing::XvfbServer::*end)();
};

const DisplayEnd DISPLAY_ENDS[] = {
    {"Killed", &testing::XvfbServer::kill_now},
    {"StoppedAnswering", &testing::XvfbServer::stop_answering},
};

class GoneDisplayTest : public ExitProcessTest, public ::testing::WithParamInterface<DisplayEnd> {};

TEST_P(GoneDisplayTest, SignalStillEndsWithStatusZeroWhileAPlaybackHoldsAButton) {
    auto program = start_program();
    play_long_left_click(*program);
    close_display();
    (xvfb_.*GetParam().end)();
    program->send_signal(SIGTERM);
    EXPECT_EQ(program->wait_for_exit(10s), 0) << program->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Displays, GoneDisplayTest, ::testing::ValuesIn(DISPLAY_ENDS),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kestrova
