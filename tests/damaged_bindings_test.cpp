// A damaged or foreign bindings file: the program runs with the default hotkeys (banner,
// bindings request and real key presses agree on F2 and F3), and the file stays byte for
// byte as it was while the program runs and after it ends.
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

class DamagedBindingsTest : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedBindingsTest, DefaultsAreUsedAndTheFileIsLeftAlone) {
    TestHome home;
    fs::create_directories(home.data_dir());
    const fs::path file = home.data_dir() / "keybinds.json";
    write_file(file, GetParam().bytes);
    testing::XvfbServer xvfb;
    Display* display = XOpenDisplay(xvfb.display_name().c_str());
    ASSERT_NE(display, nullptr);
    auto program = start_program(home.program_environment(xvfb.display_name()));

    const auto& lines = program->stdout_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    F2 - Start/stop recording"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    F3 - Start/stop playback"), lines.end());
    const auto bindings = http_request("GET", "/api/keybind");
    ASSERT_TRUE(bindings.has_value());
    EXPECT_EQ(bindings->body, R"({"record_key":"F2","playback_key":"F3","mark_key":"F4"})");

    bool recording = false;
    for (int i = 0; i < 10 && !recording; ++i) {
        testing::xtest_tap(display, XK_F2);
        recording = program->wait_for_stdout_line("F2 pressed - toggling recording", 1s);
    }
    EXPECT_TRUE(recording) << program->stderr_text();
    EXPECT_EQ(read_file(file), GetParam().bytes) << "changed while the program runs";

    XCloseDisplay(display);
    program->send_signal(SIGINT);
    EXPECT_EQ(program->wait_for_exit(30s), 0);
    EXPECT_EQ(read_file(file), GetParam().bytes) << "changed when the program ended";
    auto files = files_under(home.data_dir());
    files.erase("keybinds.json");
    EXPECT_TRUE(files.empty()) << files.begin()->first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedBindingsTest,
    ::testing::Values(DamagedFile{"empty", ""},
                      DamagedFile{"not_json", "record_key = F6\nplayback_key = F7\n"},
                      DamagedFile{"truncated", "{\n  \"record_key\": \"F6\",\n  \"playba"},
                      DamagedFile{"list", R"(["F6", "F7"])"}, DamagedFile{"text", R"("F6")"},
                      DamagedFile{"bindings_not_text",
                                  R"({"record_key": 6, "playback_key": null})"},
                      DamagedFile{"binary", std::string("\0\xff\xfe{\x80\x01\"record_key\"", 18)}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kestrova::faults
