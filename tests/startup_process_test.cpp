// The program as a user starts it: banner, data folder, no display, Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "support/child_process.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StartupProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() /
                ("kestrova-startup-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    testing::ChildProcess start() {
        return testing::ChildProcess(KESTROVA_BINARY, {{"HOME", home_.string()},
                                                       {"DISPLAY", std::nullopt},
                                                       {"WAYLAND_DISPLAY", std::nullopt},
                                                       {"KESTROVA_BROWSER", "/bin/true"},
                                                       {"KESTROVA_UPDATE_URL", ""}});
    }
    fs::path home_;
};

TEST_F(StartupProcessTest, PrintsBannerCreatesFoldersAndEndsWithStatusZeroOnInterrupt) {
    auto program = start();
    ASSERT_TRUE(program.wait_for_stdout_line("Running without tray.", 15s))
        << program.stderr_text();
    const std::string rule(70, '=');
    const std::vector<std::string> expected_banner = {
        rule,
        "  KESTROVA by Tallowin",
        "  Professional Automation Suite v1.1.0",
        rule,
        "  Hotkeys:",
        "    F2 - Start/stop recording",
        "    F3 - Start/stop playback",
        "    (Click hotkeys in web UI to customize)",
        "",
        "  Web Interface: http://localhost:5050",
        "  System Tray: Right-click icon to open or exit",
        "  Features: AI-Powered Human Emulation | Advanced Anti-Detection",
        rule,
    };
    const auto& lines = program.stdout_lines();
    ASSERT_GE(lines.size(), expected_banner.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected_banner.size()),
              expected_banner);
    EXPECT_EQ(lines.back().rfind("System tray error: ", 0), 0u) << lines.back();

    EXPECT_TRUE(fs::is_directory(home_ / ".kestrova" / "saved_macros"));
    EXPECT_FALSE(fs::exists(home_ / ".kestrova" / "keybinds.json"));
    // Without a display the hook says why on the error console, and the program lives on.
    EXPECT_TRUE(program.wait_for_stderr_text("display", 5s)) << program.stderr_text();
    EXPECT_TRUE(program.running());

    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(5s), 0);
}

TEST_F(StartupProcessTest, DataFolderThatCannotBeCreatedStopsStartUp) {
    std::ofstream(home_ / ".kestrova") << "a file where the data folder belongs";
    auto program = start();
    const auto status = program.wait_for_exit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(program.stderr_text().find(".kestrova"), std::string::npos) << program.stderr_text();
}

}  // namespace
}  // namespace kestrova
