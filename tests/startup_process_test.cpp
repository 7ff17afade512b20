// The program as a user starts it: banner, data folder, no display, its port, its console,
// a Wayland session, Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/program_under_test.h"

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
    testing::Environment environment() const {
        return testing::program_environment(home_, port_, std::nullopt);
    }
    testing::ChildProcess start(const testing::Environment& environment) {
        return testing::ChildProcess(KESTROVA_BINARY, environment);
    }
    testing::ChildProcess start() { return start(environment()); }
    // The program itself listens on the port its environment gives it.
    static void expect_serving(testing::ChildProcess& program,
                               const testing::Environment& environment) {
        EXPECT_TRUE(testing::wait_until_listening(program.pid(), testing::port_of(environment),
                                                  30s))
            << program.stderr_text();
    }
    fs::path home_;
    int port_ = testing::free_loopback_port();
};

bool any_line_contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != line.npos; });
}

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
        "  Web Interface: http://localhost:" + std::to_string(port_),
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

struct PortCase {
    std::optional<std::string> value;
    bool refused;
};

// Values that are no port fall back to 5050 with one line saying so. Whether 5050 itself
// can be bound is not this test's business (another copy may hold it).
TEST_F(StartupProcessTest, PortVariableThatIsNoPortFallsBackToTheDefaultWithOneLine) {
    const PortCase cases[] = {
        {std::nullopt, false}, {"0", true}, {"70000", true}, {"abc", true}, {" 5052", true}};
    for (const PortCase& port_case : cases) {
        SCOPED_TRACE(port_case.value.value_or("(unset)"));
        testing::Environment with_value = environment();
        with_value["KESTROVA_PORT"] = port_case.value;
        auto program = start(with_value);
        ASSERT_TRUE(program.wait_for_stdout_line("Running without tray.", 15s))
            << program.stderr_text();
        EXPECT_TRUE(any_line_contains(program.stdout_lines(),
                                      "  Web Interface: http://localhost:5050"));
        const bool complained = program.stderr_text().find("KESTROVA_PORT") != std::string::npos;
        EXPECT_EQ(complained, port_case.refused) << program.stderr_text();
        if (port_case.refused) {
            EXPECT_NE(program.stderr_text().find("is not a port number from 1 to 65535; using 5050."),
                      std::string::npos)
                << program.stderr_text();
        }
        program.send_signal(SIGINT);
        EXPECT_EQ(program.wait_for_exit(5s), 0);
    }
}

TEST_F(StartupProcessTest, TwoCopiesOnTheirOwnPortsBothServeThePage) {
    const fs::path other_home = home_ / "other";
    const int other_port = testing::free_loopback_port();
    const testing::Environment first_environment = environment();
    const testing::Environment second_environment =
        testing::program_environment(other_home, other_port, std::nullopt);
    auto first = start(first_environment);
    auto second = start(second_environment);
    expect_serving(first, first_environment);
    expect_serving(second, second_environment);
    for (const int port : {port_, other_port}) {
        const auto page = testing::http_get(port, "/");
        ASSERT_TRUE(page.has_value()) << port;
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("<title>Kestrova</title>"), std::string::npos);
    }
    EXPECT_TRUE(second.wait_for_stdout_line("Web Interface: http://localhost:" +
                                                std::to_string(other_port),
                                            5s));
    first.send_signal(SIGINT);
    second.send_signal(SIGINT);
    EXPECT_EQ(first.wait_for_exit(5s), 0);
    EXPECT_EQ(second.wait_for_exit(5s), 0);
}

// A page polls several times a second; only what changes something and what fails is logged.
TEST_F(StartupProcessTest, ConsoleLogsChangesAndFailuresButNotPolling) {
    auto program = start();
    expect_serving(program, environment());
    ASSERT_TRUE(program.wait_for_stdout_line("Running without tray.", 15s));
    for (int i = 0; i < 24; ++i) {
        for (const char* path : {"/api/status", "/api/progress", "/static/kestrova.css", "/"}) {
            const auto answer = testing::http_get(port_, path);
            ASSERT_TRUE(answer.has_value()) << path;
            ASSERT_EQ(answer->status, 200) << path;
        }
    }
    const auto saved = testing::http_post(port_, "/api/save", R"({"name": "logged"})");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->status, 200);
    const auto refused = testing::raw_http(
        port_, "GET /api/status HTTP/1.0\r\nHost: attacker.example:" + std::to_string(port_) +
                   "\r\n\r\n");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 403);

    ASSERT_TRUE(program.wait_for_stdout_line("\"POST /api/save HTTP/1.0\" 200", 10s));
    ASSERT_TRUE(program.wait_for_stdout_line("\"GET /api/status HTTP/1.0\" 403", 10s));
    const auto& lines = program.stdout_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("\" 200") != line.npos; }),
              1)
        << "only the save may be logged among the successful requests";
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(5s), 0);
}

TEST_F(StartupProcessTest, WaylandSessionIsNamedOnTheConsoleAndOnThePage) {
    const std::string line_start = "Wayland session: ";
    for (const bool wayland : {true, false}) {
        SCOPED_TRACE(wayland ? "WAYLAND_DISPLAY set" : "plain X11 session");
        testing::Environment session = environment();
        if (wayland) session["WAYLAND_DISPLAY"] = "wayland-0";
        auto program = start(session);
        expect_serving(program, session);
        ASSERT_TRUE(program.wait_for_stdout_line("Running without tray.", 15s));
        // Everything start-up writes before that line has been written by now.
        program.drain_output(100ms);
        EXPECT_EQ(program.stderr_text().find(line_start) != std::string::npos, wayland)
            << program.stderr_text();
        const auto page = testing::http_get(port_, "/");
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->body.find("log in to an X11 (Xorg) session") != std::string::npos, wayland);
        program.send_signal(SIGINT);
        EXPECT_EQ(program.wait_for_exit(5s), 0);
    }
}

}  // namespace
}  // namespace kestrova
