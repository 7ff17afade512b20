// The program as a process on a private X server and a private session bus: the tray, its
// menu and "Exit", the wait without a tray and a host that comes late (a StatusNotifier
// host, an X11 tray), the update check and the browser launch.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "shell/tray.h"
#include "shell/tray_icon_image.h"
#include "support/child_process.h"
#include "support/dbus_session.h"
#include "support/fake_browser.h"
#include "support/program_under_test.h"
#include "support/version_service.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros clash with the headers above.
#include "support/x11_tray_manager.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

const std::string SHUTDOWN_LINE = "🛑 Shutting down Kestrova...";
const std::string NO_TRAY_LINE = "Running without tray.";
const std::string NO_TRAY_HOST_LINE =
    "System tray error: no system tray available (no StatusNotifier host on the session bus "
    "and no X11 tray). Running without tray.";

// Processes whose environment holds `entry`; the program's children inherit its HOME.
std::vector<pid_t> processes_with_environment_entry(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& process : fs::directory_iterator("/proc")) {
        const std::string name = process.path().filename();
        if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream environ_file(process.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ_file, variable, '\0');)
            if (variable == entry) found.push_back(std::stoi(name));
    }
    return found;
}

class ShellProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder_template[] = "/tmp/kestrova-shell-XXXXXX";
        ASSERT_NE(mkdtemp(folder_template), nullptr);
        home_ = folder_template;
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    // The program's environment: its own home, runtime folder and port, the stand-in
    // browser, no update check unless a test names a service, the given session bus and
    // the display of the test's own X server.
    Environment program_environment(std::optional<std::string> bus_address) const {
        const char* display = std::getenv("DISPLAY");  // the test's own Xvfb, if it started one
        Environment environment = testing::program_environment(
            home_, port_, display ? std::optional<std::string>(display) : std::nullopt);
        environment["DBUS_SESSION_BUS_ADDRESS"] = std::move(bus_address);
        environment["KESTROVA_BROWSER"] = browser_.command();
        return environment;
    }
    // The address the program opens and offers in its tray.
    std::string page() const { return "http://localhost:" + std::to_string(port_); }

    fs::path home_;
    int port_ = testing::free_loopback_port();
    testing::FakeBrowser browser_;
};

std::string host_script() {
    return STATUS_NOTIFIER_HOST_SCRIPT;
}

// Runs the stand-in tray's one-shot command and returns its output lines.
std::vector<std::string> run_host_command(const std::string& bus,
                                          const std::vector<std::string>& arguments) {
    std::vector<std::string> with_script = {host_script()};
    with_script.insert(with_script.end(), arguments.begin(), arguments.end());
    testing::ChildProcess command("/usr/bin/python3", {{"DBUS_SESSION_BUS_ADDRESS", bus}},
                                  with_script);
    const auto status = command.wait_for_exit(30s);
    EXPECT_EQ(status, 0) << command.stderr_text();
    return command.stdout_lines();
}

TEST_F(ShellProcessTest, TrayIconRegistersWithItsMenuAndEndsTheProgramOnExit) {
    testing::XvfbServer display;
    testing::DbusSession bus;
    testing::ChildProcess host("/usr/bin/python3", {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                               {host_script(), "watch"});
    ASSERT_TRUE(host.wait_for_stdout_line("READY", 30s)) << host.stderr_text();

    testing::ChildProcess program(KESTROVA_BINARY, program_environment(bus.address()));
    ASSERT_TRUE(host.wait_for_stdout_line("REGISTERED ", 30s))
        << host.stderr_text() << program.stderr_text();
    const std::string& registered = host.stdout_lines().back();
    const std::string item = registered.substr(registered.find(' ') + 1);

    const auto description = run_host_command(bus.address(), {"describe", item});
    ASSERT_EQ(description.size(), 1u);
    const auto described = nlohmann::json::parse(description[0]);
    EXPECT_EQ(described["id"], "Kestrova");
    EXPECT_EQ(described["tooltip_title"], "Kestrova\nClick to open");
    EXPECT_EQ(described["menu"], nlohmann::json({"Open Kestrova", "Exit"}));

    // The item carries the drawn picture at its own size (the tray may add scaled copies).
    const platform::RgbaImage drawn = create_tray_icon();
    bool found_full_size = false;
    for (const auto& icon : described["icons"]) {
        if (icon["width"] != 64 || icon["height"] != 64) continue;
        found_full_size = true;
        const std::string hex = icon["argb_hex"];
        ASSERT_EQ(hex.size(), 64u * 64u * 4u * 2u);
        auto channel = [&](std::size_t pixel, int offset) {
            return std::stoi(hex.substr((pixel * 4 + offset) * 2, 2), nullptr, 16);
        };
        int differing = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::size_t pixel = static_cast<std::size_t>(y * 64 + x);
                const platform::Rgba expected = drawn.at(x, y);
                const platform::Rgba sent{static_cast<std::uint8_t>(channel(pixel, 1)),
                                          static_cast<std::uint8_t>(channel(pixel, 2)),
                                          static_cast<std::uint8_t>(channel(pixel, 3)),
                                          static_cast<std::uint8_t>(channel(pixel, 0))};
                if (!(sent == expected || (sent.alpha == 0 && expected.alpha == 0))) ++differing;
            }
        EXPECT_EQ(differing, 0);
        // The centre is the white dot, the disc around it blue-violet.
        EXPECT_EQ(hex.substr((32 * 64 + 32) * 8, 8), "ffffffff");
        EXPECT_EQ(hex.substr((32 * 64 + 20) * 8, 8), "ff667eea");
    }
    EXPECT_TRUE(found_full_size) << described["icons"].size() << " icons";

    // The start-up opens the page once; every "Open Kestrova" opens it again.
    ASSERT_TRUE(browser_.wait_for_opened(1, 30s));
    run_host_command(bus.address(), {"click", item, "Open Kestrova"});
    ASSERT_TRUE(browser_.wait_for_opened(2, 30s));
    run_host_command(bus.address(), {"click", item, "Open Kestrova"});
    ASSERT_TRUE(browser_.wait_for_opened(3, 30s));
    EXPECT_EQ(browser_.opened_urls(), std::vector<std::string>(3, page()));

    // The program may end before it answers the click, so the command's status is moot.
    testing::ChildProcess exit_click("/usr/bin/python3",
                                     {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                                     {host_script(), "click", item, "Exit"});
    ASSERT_TRUE(program.wait_for_stdout_line(SHUTDOWN_LINE, 30s)) << program.stderr_text();
    EXPECT_EQ(program.wait_for_exit(30s), 0);
    const auto& lines = program.stdout_lines();
    const auto shutdown = std::find(lines.begin(), lines.end(), SHUTDOWN_LINE);
    ASSERT_NE(shutdown, lines.end());
    ASSERT_NE(shutdown, lines.begin());
    EXPECT_EQ(*(shutdown - 1), "");
    EXPECT_EQ(shutdown + 1, lines.end());
}

// The toolkit ends the program when its display goes away (the session is over); it must
// end at once, with one status, and not from several threads at the same time.
TEST_F(ShellProcessTest, VanishingDisplayEndsTheTrayProgramCleanly) {
    testing::XvfbServer display;
    testing::DbusSession bus;
    testing::ChildProcess host("/usr/bin/python3", {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                               {host_script(), "watch"});
    ASSERT_TRUE(host.wait_for_stdout_line("READY", 30s)) << host.stderr_text();
    testing::ChildProcess program(KESTROVA_BINARY, program_environment(bus.address()));
    ASSERT_TRUE(host.wait_for_stdout_line("REGISTERED ", 30s)) << program.stderr_text();
    ASSERT_TRUE(browser_.wait_for_opened(1, 30s));

    display.kill_now();
    EXPECT_EQ(program.wait_for_exit(30s), 1) << program.stderr_text();
    EXPECT_EQ(program.stderr_text().find("Sanitizer"), std::string::npos) << program.stderr_text();
}

TEST_F(ShellProcessTest, WithoutATrayHostRunsOnWithoutTrayAndStillOpensThePage) {
    testing::XvfbServer display;
    testing::DbusSession bus;
    Environment environment = program_environment(bus.address());
    // With no version service to answer, the page opens all the same.
    environment["KESTROVA_UPDATE_URL"] = "http://127.0.0.1:1";
    testing::ChildProcess program(KESTROVA_BINARY, environment);

    ASSERT_TRUE(program.wait_for_stdout_line(NO_TRAY_LINE, 30s)) << program.stderr_text();
    EXPECT_EQ(program.stdout_lines().back(), NO_TRAY_HOST_LINE);
    ASSERT_TRUE(browser_.wait_for_opened(1, 30s));
    EXPECT_EQ(browser_.opened_urls(), std::vector<std::string>{page()});
    const auto served = testing::http_get(port_, "/");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200);

    // While it waits for a tray the program holds no toolkit's display connection, so the
    // display going away ends the wait, not the program.
    display.kill_now();
    ASSERT_TRUE(program.wait_for_stdout_line(
        "System tray error: X connection for the tray host watch was lost", 30s))
        << program.stderr_text();
    const auto served_after = testing::http_get(port_, "/");
    ASSERT_TRUE(served_after.has_value());
    EXPECT_EQ(served_after->status, 200);
    EXPECT_TRUE(program.running());
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

// Started at login before the desktop's panel: the icon comes when a tray host does.
struct LateHost {
    const char* name;
    // Starts the host and returns it, running, once the program's icon has reached it.
    std::function<std::shared_ptr<void>(const std::string& display, const std::string& bus,
                                        testing::ChildProcess& program)>
        start_and_await_icon;
};

void PrintTo(const LateHost& host, std::ostream* out) {
    *out << host.name;
}

std::shared_ptr<void> start_status_notifier_host_and_await_icon(const std::string&,
                                                                const std::string& bus,
                                                                testing::ChildProcess& program) {
    auto host = std::make_shared<testing::ChildProcess>(
        "/usr/bin/python3", Environment{{"DBUS_SESSION_BUS_ADDRESS", bus}},
        std::vector<std::string>{host_script(), "watch"});
    if (!host->wait_for_stdout_line("REGISTERED ", 30s)) {
        ADD_FAILURE() << "no icon registered\n" << host->stderr_text() << program.stderr_text();
        return host;
    }
    const std::string registered = host->stdout_lines().back();
    const auto description =
        run_host_command(bus, {"describe", registered.substr(registered.find(' ') + 1)});
    EXPECT_EQ(description.size(), 1u);
    if (!description.empty()) {
        EXPECT_EQ(nlohmann::json::parse(description[0])["menu"],
                  nlohmann::json({"Open Kestrova", "Exit"}));
    }
    return host;
}

std::shared_ptr<void> start_x11_tray_and_await_icon(const std::string& display, const std::string&,
                                                    testing::ChildProcess& program) {
    auto tray = std::make_shared<testing::X11TrayManager>(display);
    EXPECT_NE(tray->wait_for_dock_request(30s), 0u) << "no icon docked\n" << program.stderr_text();
    return tray;
}

class LateTrayHostTest : public ShellProcessTest, public ::testing::WithParamInterface<LateHost> {};

TEST_P(LateTrayHostTest, TheIconIsShownWhenAHostAppearsAfterTheStart) {
    testing::XvfbServer display;
    testing::DbusSession bus;
    testing::ChildProcess program(KESTROVA_BINARY, program_environment(bus.address()));
    ASSERT_TRUE(program.wait_for_stdout_line(NO_TRAY_LINE, 30s)) << program.stderr_text();
    EXPECT_EQ(program.stdout_lines().back(), NO_TRAY_HOST_LINE);

    // The panel of a slow login comes after the program has found none.
    const auto host =
        GetParam().start_and_await_icon(display.display_name(), bus.address(), program);
    ASSERT_TRUE(program.wait_for_stdout_line(TRAY_APPEARED_LINE, 30s)) << program.stderr_text();
    program.drain_output(300ms);
    const auto& lines = program.stdout_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), TRAY_APPEARED_LINE), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), NO_TRAY_HOST_LINE), 1);
    const auto served = testing::http_get(port_, "/");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200);

    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, LateTrayHostTest,
                         ::testing::Values(LateHost{"StatusNotifier",
                                                    start_status_notifier_host_and_await_icon},
                                           LateHost{"X11Tray", start_x11_tray_and_await_icon}),
                         [](const auto& host) { return std::string(host.param.name); });

// A panel that restarts (a crash, a change of desktop settings) gets the icon again.
TEST_F(ShellProcessTest, ARestartedTrayHostGetsTheIconAgain) {
    testing::XvfbServer display;
    testing::DbusSession bus;
    const Environment host_environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    std::optional<testing::ChildProcess> first_host;
    first_host.emplace("/usr/bin/python3", host_environment,
                       std::vector<std::string>{host_script(), "watch"});
    ASSERT_TRUE(first_host->wait_for_stdout_line("READY", 30s)) << first_host->stderr_text();
    testing::ChildProcess program(KESTROVA_BINARY, program_environment(bus.address()));
    ASSERT_TRUE(first_host->wait_for_stdout_line("REGISTERED ", 30s)) << program.stderr_text();
    first_host.reset();

    testing::ChildProcess host("/usr/bin/python3", host_environment, {host_script(), "watch"});
    ASSERT_TRUE(host.wait_for_stdout_line("REGISTERED ", 30s))
        << host.stderr_text() << program.stderr_text();
    // Qt may register the icon more than once with a new host (a fresh bus connection after
    // hiding it for the old one): the newest registration is the live one.
    nlohmann::json menu;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (menu.is_null() && std::chrono::steady_clock::now() < deadline) {
        const std::string registered = host.stdout_lines().back();
        testing::ChildProcess describe(
            "/usr/bin/python3", host_environment,
            {host_script(), "describe", registered.substr(registered.find(' ') + 1)});
        if (describe.wait_for_exit(30s) == 0 && !describe.stdout_lines().empty())
            menu = nlohmann::json::parse(describe.stdout_lines().at(0))["menu"];
    }
    EXPECT_EQ(menu, nlohmann::json({"Open Kestrova", "Exit"})) << program.stderr_text();
    EXPECT_TRUE(program.running());

    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

// Without any session bus the tray is simply unavailable: no bus daemon is started on the
// program's behalf (libdbus would otherwise "autolaunch" one that outlives the program).
TEST_F(ShellProcessTest, WithoutASessionBusNoBusIsStartedAndNothingIsLeftBehind) {
    testing::XvfbServer display;
    testing::ChildProcess program(KESTROVA_BINARY, program_environment(std::nullopt));

    ASSERT_TRUE(program.wait_for_stdout_line(NO_TRAY_LINE, 30s)) << program.stderr_text();
    ASSERT_TRUE(browser_.wait_for_opened(1, 30s));
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
    // Give a stray child a moment to show up before looking.
    std::this_thread::sleep_for(500ms);
    const auto left_behind = processes_with_environment_entry("HOME=" + home_.string());
    EXPECT_EQ(left_behind, std::vector<pid_t>{});
    for (pid_t stray : left_behind) kill(stray, SIGKILL);
}

TEST_F(ShellProcessTest, WithoutADisplayRunsOnWithoutTray) {
    Environment environment = program_environment(std::nullopt);
    environment["DISPLAY"] = std::nullopt;
    testing::ChildProcess program(KESTROVA_BINARY, environment);
    ASSERT_TRUE(program.wait_for_stdout_line(NO_TRAY_LINE, 30s)) << program.stderr_text();
    EXPECT_NE(program.stdout_lines().back().find("cannot open X display"), std::string::npos)
        << program.stdout_lines().back();
    EXPECT_TRUE(program.running());
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

// The version service holds its answer back: until it answers, no page is opened.
TEST_F(ShellProcessTest, PageOpensOnlyAfterTheUpdateCheck) {
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool asked = false;
    bool answer = false;
    testing::VersionService service([&](const std::string&) {
        std::unique_lock lock(gate_mutex);
        asked = true;
        gate.notify_all();
        gate.wait_for(lock, 60s, [&] { return answer; });
        return testing::json_answer(R"({"version": "1.2.0"})");
    });

    Environment environment = program_environment(std::nullopt);
    environment["DISPLAY"] = std::nullopt;
    environment["KESTROVA_UPDATE_URL"] = service.base_url();
    testing::ChildProcess program(KESTROVA_BINARY, environment);
    {
        std::unique_lock lock(gate_mutex);
        EXPECT_TRUE(gate.wait_for(lock, 30s, [&] { return asked; })) << program.stderr_text();
    }
    // The program has asked and waits for the answer: no page yet.
    EXPECT_EQ(browser_.opened_urls(), std::vector<std::string>{});
    {
        std::lock_guard lock(gate_mutex);
        answer = true;
        gate.notify_all();
    }
    EXPECT_TRUE(browser_.wait_for_opened(1, 30s));
    EXPECT_EQ(browser_.opened_urls(), std::vector<std::string>{page()});

    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

}  // namespace
}  // namespace kestrova
