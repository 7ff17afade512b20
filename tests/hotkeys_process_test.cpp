// The program as a user runs it on an X display: the stored bindings in the banner, and
// real key presses reaching the hotkeys through the keyboard hook thread of the start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>
#include "support/child_process.h"
#include "support/program_under_test.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "support/xtest_input.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HotkeysProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ =
            fs::temp_directory_path() / ("kestrova-hotkeys-process-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / ".kestrova");
        display_ = XOpenDisplay(xvfb_.display_name().c_str());
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    void tap(KeySym keysym) { testing::xtest_tap(display_, keysym); }
    void move(int x, int y) { testing::xtest_move(display_, x, y); }
    std::pair<int, int> pointer() { return testing::pointer_position(display_); }

    testing::XvfbServer xvfb_;
    Display* display_ = nullptr;
    fs::path home_;
};

TEST_F(HotkeysProcessTest, StoredBindingShowsInBannerAndRealKeysRecordAndPlay) {
    const fs::path keybinds = home_ / ".kestrova" / "keybinds.json";
    std::ofstream(keybinds) << R"({"record_key": "f6"})";
    const int port = testing::free_loopback_port();
    testing::ChildProcess program(KESTROVA_BINARY,
                                  testing::program_environment(home_, port, xvfb_.display_name()));
    ASSERT_TRUE(program.wait_for_stdout_line("Running without tray.", 20s))
        << program.stderr_text();
    const auto& lines = program.stdout_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    f6 - Start/stop recording"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    F3 - Start/stop playback"), lines.end());

    bool recording = false;
    for (int i = 0; i < 10 && !recording; ++i) {
        tap(XK_F6);
        recording = program.wait_for_stdout_line("Recording started", 1s);
    }
    ASSERT_TRUE(recording) << program.stderr_text();
    EXPECT_TRUE(program.wait_for_stdout_line("F6 pressed - toggling recording", 1s));
    ASSERT_TRUE(testing::wait_until_listening(program.pid(), port, 10s));
    const auto event_count = [port] {
        const auto status = testing::http_get(port, "/api/status");
        return status ? nlohmann::json::parse(status->body)["event_count"].get<int>() : -1;
    };
    // Each point stays put (a pixel to and fro) until the recording has it: the recorder
    // thins moves by when they reach it, which a loaded machine can bunch together.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (int x = 100; x <= 400; x += 100) {
        const int recorded = event_count();
        for (int nudge = 0; event_count() == recorded; nudge ^= 1) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "moves are not recorded";
            move(x + nudge, 250);
            std::this_thread::sleep_for(60ms);
        }
    }
    tap(XK_F6);
    ASSERT_TRUE(program.wait_for_stdout_line("Recording stopped. Captured", 5s));
    // The hooks run, so the backend is picked: X11, in an X11 session.
    const auto status = testing::http_get(port, "/api/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(nlohmann::json::parse(status->body)["input"], "x11");

    move(5, 5);
    tap(XK_F3);
    ASSERT_TRUE(program.wait_for_stdout_line("F3 pressed - starting playback", 5s));
    ASSERT_TRUE(program.wait_for_stdout_line("Macro playback finished.", 10s));
    // The last point recorded: 400 or the pixel beside it.
    const auto [x, y] = pointer();
    EXPECT_NEAR(x, 400, 1);
    EXPECT_EQ(y, 250);
    std::ifstream file(keybinds);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), R"({"record_key": "f6"})")
        << "the bindings file is only written when a binding changes";

    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(5s), 0);
}

// The editor read the loaded macro; then a recording made with the hotkey replaced it, and
// Ctrl and the left button were still down when the hotkey stopped it. The recording lets go
// of both at its end (and holds neither hotkey press), so the events check takes it; the
// editor's Apply of what it read before is refused and leaves the recording as it is.
TEST_F(HotkeysProcessTest, RecordingStoppedWithCtrlAndAButtonDownEndsWithBothReleases) {
    fs::create_directories(home_ / ".kestrova" / "saved_macros");
    std::ofstream(home_ / ".kestrova" / "saved_macros" / "other.json")
        << R"({"events": [{"type": "move", "x": 5, "y": 5, "timestamp": 0}]})";
    const int port = testing::free_loopback_port();
    testing::ChildProcess program(KESTROVA_BINARY,
                                  testing::program_environment(home_, port, xvfb_.display_name()));
    ASSERT_TRUE(testing::wait_until_listening(program.pid(), port, 20s)) << program.stderr_text();
    const auto posted = [port](const char* path, const std::string& body) {
        const auto answer = testing::http_post(port, path, body);
        return answer ? answer->status : 0;
    };
    const auto read_events = [port] {
        const auto answer = testing::http_get(port, "/api/events");
        return answer ? nlohmann::json::parse(answer->body) : nlohmann::json();
    };
    ASSERT_EQ(posted("/api/preferences", R"({"record_keys": true})"), 200);
    ASSERT_EQ(posted("/api/load", R"({"name": "other"})"), 200);
    const nlohmann::json read_before = read_events();
    ASSERT_TRUE(read_before["version"].is_number()) << read_before.dump();

    bool recording = false;
    for (int i = 0; i < 10 && !recording; ++i) {
        tap(XK_F2);
        recording = program.wait_for_stdout_line("Recording started", 1s);
    }
    ASSERT_TRUE(recording) << program.stderr_text();
    move(300, 300);
    testing::xtest_key(display_, XK_Control_L, true);
    testing::xtest_button(display_, 1, true);
    const auto has_event = [](const nlohmann::json& events, const nlohmann::json& wanted) {
        return std::any_of(events.begin(), events.end(), [&](const nlohmann::json& event) {
            for (const auto& [name, value] : wanted.items())
                if (!event.contains(name) || event[name] != value) return false;
            return true;
        });
    };
    const nlohmann::json ctrl_press = {{"type", "key_press"}, {"key", "CTRL"}};
    const nlohmann::json left_press = {{"type", "click_press"}, {"button", "Button.left"}};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const nlohmann::json events = read_events()["events"];
        if (has_event(events, ctrl_press) && has_event(events, left_press)) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << events.dump();
        std::this_thread::sleep_for(20ms);
    }
    tap(XK_F2);
    ASSERT_TRUE(program.wait_for_stdout_line("Recording stopped. Captured", 5s));
    testing::xtest_button(display_, 1, false);
    testing::xtest_key(display_, XK_Control_L, false);

    const nlohmann::json recorded = read_events();
    const nlohmann::json& events = recorded["events"];
    ASSERT_GE(events.size(), 4u) << recorded.dump();
    // The two hooks may deliver the press of Ctrl and of the button in either order; the stop
    // releases them last pressed first, so the last two events are both releases.
    const nlohmann::json closing = {events[events.size() - 2], events[events.size() - 1]};
    EXPECT_TRUE(has_event(closing, {{"type", "click_release"}, {"button", "Button.left"}}))
        << recorded.dump();
    EXPECT_TRUE(has_event(closing, {{"type", "key_release"}, {"key", "CTRL"}})) << recorded.dump();
    EXPECT_FALSE(has_event(events, {{"key", "F2"}})) << "the hotkey is in the recording";

    const nlohmann::json stale = {{"version", read_before["version"]},
                                  {"events", read_before["events"]}};
    const auto refused = testing::http_post(port, "/api/events", stale.dump());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(read_events(), recorded) << "a refused Apply changed the recording";

    const nlohmann::json fresh = {{"version", recorded["version"]}, {"events", events}};
    const auto applied = testing::http_post(port, "/api/events", fresh.dump());
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->status, 200) << "the events check refused the recording: " << applied->body;

    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

// A console that takes no output (standard output to a full pipe nobody reads; on a terminal,
// Ctrl-S): the hotkey still starts and stops a playback, the stop lets go of the held button
// at once, and an interrupt still ends the program with 0.
TEST_F(HotkeysProcessTest, BlockedConsoleHoldsUpNeitherHotkeysNorTheExit) {
    // A drag: the button goes down at (5, 5) and would stay down for a minute.
    fs::create_directories(home_ / ".kestrova" / "saved_macros");
    std::ofstream(home_ / ".kestrova" / "saved_macros" / "drag.json") << R"({"events": [
        {"type": "click_press", "x": 5, "y": 5, "button": "Button.left", "timestamp": 0},
        {"type": "click_release", "x": 5, "y": 5, "button": "Button.left", "timestamp": 60}]})";
    const int port = testing::free_loopback_port();
    testing::ChildProcess program(KESTROVA_BINARY,
                                  testing::program_environment(home_, port, xvfb_.display_name()),
                                  {}, testing::ChildProcess::Stdout::blocked);
    ASSERT_TRUE(testing::wait_until_listening(program.pid(), port, 20s)) << program.stderr_text();
    const auto loaded = testing::http_post(port, "/api/load", R"({"name": "drag"})");
    ASSERT_TRUE(loaded && loaded->status == 200) << "a load that logs must still answer";

    const auto playing = [port] {
        const auto status = testing::http_get(port, "/api/status");
        return status && nlohmann::json::parse(status->body)["playing"].get<bool>();
    };
    const auto left_button_down = [this] {
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x,
                      &y, &mask);
        return (mask & Button1Mask) != 0;
    };
    // Polls `condition` for up to `timeout`; far longer than any answer takes, far shorter
    // than the drag's minute.
    const auto within = [](std::chrono::milliseconds timeout, const auto& condition) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    };

    // The keyboard hook starts a little after the server; tap until a press reaches it.
    bool started = false;
    for (int i = 0; i < 10 && !started; ++i) {
        tap(XK_F3);
        started = within(2s, playing);
    }
    ASSERT_TRUE(started) << "F3 did not start the playback" << program.stderr_text();
    ASSERT_TRUE(within(10s, left_button_down)) << "the drag never pressed";

    tap(XK_F3);
    EXPECT_TRUE(within(10s, [&] { return !playing(); })) << "F3 did not stop the playback";
    EXPECT_TRUE(within(10s, [&] { return !left_button_down(); }))
        << "the button stays down after the stop";

    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

}  // namespace
}  // namespace kestrova
