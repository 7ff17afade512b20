// The X server going away under a program that runs without a tray, with its input hooks
// live and a recording running: the program stays up, says once what happened, the HTTP
// API answers every request sensibly, and Ctrl-C still ends it with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "fault_test_support.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "support/xtest_input.h"

namespace kestrova::faults {
namespace {

using namespace std::chrono_literals;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

nlohmann::json answered(const std::string& method, const std::string& path,
                        const std::string& body = "{}") {
    const auto answer = http_request(method, path, body);
    if (!answer) {
        ADD_FAILURE() << method << " " << path << " got no answer";
        return nullptr;
    }
    EXPECT_EQ(answer->status, 200) << method << " " << path << ": " << answer->body;
    if (path == "/") return answer->body;
    return answer->json();
}

nlohmann::json status() {
    return answered("GET", "/api/status");
}

TEST(LostDisplayTest, ApiKeepsAnsweringWhenTheXServerGoesAway) {
    TestHome home;
    testing::XvfbServer xvfb;
    Display* display = XOpenDisplay(xvfb.display_name().c_str());
    ASSERT_NE(display, nullptr);
    auto program = start_program(home.program_environment(xvfb.display_name()));

    // Both hooks are live: F2 reaches the keyboard hook, moves reach the mouse hook.
    bool recording = false;
    for (int i = 0; i < 10 && !recording; ++i) {
        testing::xtest_tap(display, XK_F2);
        recording = program->wait_for_stdout_line("Recording started", 1s);
    }
    ASSERT_TRUE(recording) << program->stderr_text();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (int x = 100; status()["event_count"] == 0 && std::chrono::steady_clock::now() < deadline;
         x = x % 1000 + 37) {
        testing::xtest_move(display, x, 300);
        program->drain_output(100ms);
    }
    ASSERT_GT(status()["event_count"], 0);

    // The test lets go of the display first: Xlib would end this process too.
    XCloseDisplay(display);
    xvfb.kill_now();
    ASSERT_TRUE(program->wait_for_stderr_text("lost", 30s)) << program->stderr_text();

    nlohmann::json now = status();
    EXPECT_EQ(now["recording"], true);
    EXPECT_EQ(answered("POST", "/api/settings", R"({"jitter_intensity": 20})")["success"], true);
    now = answered("POST", "/api/record", R"({"action": "stop"})");
    EXPECT_EQ(now["recording"], false);
    EXPECT_EQ(now["has_recording"], true);
    EXPECT_EQ(answered("POST", "/api/save", R"({"name": "after_loss"})")["success"], true);
    const nlohmann::json listing = answered("GET", "/api/macros");
    ASSERT_EQ(listing.size(), 1u) << listing;
    EXPECT_EQ(listing[0]["name"], "after_loss");
    EXPECT_EQ(answered("POST", "/api/load", R"({"name": "after_loss"})")["success"], true);

    // Playback cannot reach a pointer any more: it says so and ends.
    answered("POST", "/api/loop", R"({"action": "enable"})");
    answered("POST", "/api/play");
    EXPECT_TRUE(program->wait_for_stdout_line("❌ Playback failed", 30s)) << program->stderr_text();
    bool playing = true;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         playing && std::chrono::steady_clock::now() < until;) {
        playing = status()["playing"] == true;
        if (playing) program->drain_output(100ms);
    }
    EXPECT_FALSE(playing);
    EXPECT_EQ(answered("POST", "/api/stop")["playing"], false);
    // A recording without a mouse hook records nothing, but starts and stops as asked.
    EXPECT_EQ(answered("POST", "/api/record", R"({"action": "start"})")["recording"], true);
    EXPECT_EQ(answered("POST", "/api/record", R"({"action": "stop"})")["recording"], false);
    EXPECT_EQ(answered("GET", "/api/keybind")["record_key"], "F2");
    EXPECT_NE(answered("GET", "/").get<std::string>().find("<html"), std::string::npos);

    EXPECT_TRUE(program->running());
    program->drain_output(500ms);
    EXPECT_EQ(occurrences(program->stderr_text(), "lost"), 1u) << program->stderr_text();
    program->send_signal(SIGINT);
    EXPECT_EQ(program->wait_for_exit(30s), 0);
    EXPECT_EQ(program->stderr_text().find("Sanitizer"), std::string::npos)
        << program->stderr_text();
}

}  // namespace
}  // namespace kestrova::faults
