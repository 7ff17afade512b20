// The Debian package: built with CPack from this build, unpacked (not installed) into a
// temporary folder, and the unpacked program started from there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/program_under_test.h"
#include "support/fake_browser.h"
#include "support/xvfb_server.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string MARKER = "<!-- served from the unpacked package -->";

class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char folder_template[] = "/tmp/kestrova-package-XXXXXX";
        ASSERT_NE(mkdtemp(folder_template), nullptr);
        folder_ = folder_template;
        testing::ChildProcess cpack(
            CPACK_COMMAND, {},
            {"-G", "DEB", "--config", KESTROVA_BUILD_DIR "/CPackConfig.cmake", "-B",
             (folder_ / "out").string()});
        ASSERT_EQ(cpack.wait_for_exit(600s), 0) << cpack.stderr_text();
        for (const auto& entry : fs::directory_iterator(folder_ / "out"))
            if (entry.path().extension() == ".deb") package_ = entry.path();
        ASSERT_FALSE(package_.empty()) << "cpack made no .deb";
        testing::ChildProcess unpack("/usr/bin/dpkg-deb", {},
                                     {"-x", package_.string(), (folder_ / "root").string()});
        ASSERT_EQ(unpack.wait_for_exit(120s), 0) << unpack.stderr_text();
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    static std::string package_field(const std::string& field) {
        testing::ChildProcess query("/usr/bin/dpkg-deb", {}, {"-f", package_.string(), field});
        EXPECT_EQ(query.wait_for_exit(60s), 0) << query.stderr_text();
        return query.stdout_lines().empty() ? "" : query.stdout_lines().front();
    }
    void SetUp() override {
        if (package_.empty()) GTEST_SKIP() << "no package (see the suite's set-up failure)";
        home_ = folder_ /
                ("home-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(home_);
    }
    // The unpacked program, on a private X server without any session bus: no tray.
    testing::ChildProcess start_installed_program() const {
        const char* display = std::getenv("DISPLAY");  // the test's own Xvfb
        testing::Environment environment = testing::program_environment(
            home_, port_, display ? std::optional<std::string>(display) : std::nullopt);
        environment["KESTROVA_BROWSER"] = browser_.command();
        return testing::ChildProcess((root() / "usr/bin/kestrova").string(), environment);
    }
    static fs::path root() { return folder_ / "root"; }

    static inline fs::path folder_;
    static inline fs::path package_;
    fs::path home_;
    int port_ = testing::free_loopback_port();
    testing::FakeBrowser browser_;
};

TEST_F(PackageTest, HoldsTheProgramItsPageAndDesktopEntryWithTheirDependencies) {
    EXPECT_EQ(package_field("Package"), "kestrova");
    EXPECT_EQ(package_field("Version"), "1.1.1");
    const std::string depends = package_field("Depends");
    for (const char* needed : {"libqt6widgets6", "libx11-6", "libxtst6",
                               "xdg-utils", "ca-certificates"})
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;

    for (const char* file : {"usr/bin/kestrova", "usr/share/kestrova/templates/index.html",
                             "usr/share/applications/kestrova.desktop",
                             "usr/share/icons/hicolor/64x64/apps/kestrova.png",
                             // The GNOME Shell helper, for the whole system and for the
                             // helper install of either format.
                             "usr/share/gnome-shell/extensions/kestrova@kestrova.io/metadata.json",
                             "usr/share/gnome-shell/extensions/kestrova@kestrova.io/extension.js",
                             "usr/share/kestrova/gnome-extension/43/kestrova@kestrova.io/"
                             "metadata.json",
                             "usr/share/kestrova/gnome-extension/45/kestrova@kestrova.io/"
                             "metadata.json"})
        EXPECT_TRUE(fs::is_regular_file(root() / file)) << file;
    EXPECT_TRUE(fs::is_directory(root() / "usr/share/kestrova/static"));

    std::ifstream png(root() / "usr/share/icons/hicolor/64x64/apps/kestrova.png", std::ios::binary);
    std::string header(24, '\0');
    png.read(header.data(), 24);
    EXPECT_EQ(header.substr(1, 3), "PNG");
    // Width and height, big-endian, in the IHDR chunk.
    EXPECT_EQ(header.substr(16, 8), std::string("\0\0\0\x40\0\0\0\x40", 8));

    std::ifstream desktop(root() / "usr/share/applications/kestrova.desktop");
    std::stringstream entry;
    entry << desktop.rdbuf();
    EXPECT_NE(entry.str().find("\nExec=kestrova\n"), std::string::npos) << entry.str();
    EXPECT_NE(entry.str().find("\nIcon=kestrova\n"), std::string::npos) << entry.str();
}

// Installed, the program waits 3 s before it opens the page (1 s in a development run),
// after the 2 s it gives the server: so at least 5 s pass between banner and browser.
TEST_F(PackageTest, UnpackedProgramRunsInPackagedMode) {
    testing::XvfbServer display;
    auto program = start_installed_program();
    ASSERT_TRUE(program.wait_for_stdout_line("Features: AI-Powered", 30s)) << program.stderr_text();
    const auto banner_shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(browser_.wait_for_opened(1, 60s)) << program.stderr_text();
    EXPECT_GE(std::chrono::steady_clock::now() - banner_shown, 4500ms);
    EXPECT_TRUE(program.wait_for_stdout_line("Running without tray.", 10s));
    EXPECT_TRUE(fs::is_directory(home_ / ".kestrova" / "saved_macros"));
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

TEST_F(PackageTest, UnpackedProgramServesThePageFromItsInstalledResources) {
    std::ofstream(root() / "usr/share/kestrova/templates/index.html", std::ios::app) << MARKER;
    testing::XvfbServer display;
    auto program = start_installed_program();
    ASSERT_TRUE(testing::wait_until_listening(program.pid(), port_, 60s))
        << "the installed program never listens on its port: " << program.stderr_text();

    const auto page = testing::http_get(port_, "/");
    ASSERT_TRUE(page.has_value()) << "the installed program does not answer on its port";
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(MARKER), std::string::npos) << page->body;
    // Installed, the server keeps its per-request log to itself, also for the requests a
    // development run logs (changes and failures).
    const auto changed = testing::http_post(port_, "/api/loop", R"({"action": "enable"})");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->status, 200);
    const auto missing = testing::http_get(port_, "/no-such-page");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 404);
    std::this_thread::sleep_for(500ms);
    program.wait_for_stdout_line(" HTTP/1.0\"", 100ms);
    for (const std::string& line : program.stdout_lines())
        EXPECT_EQ(line.find(" HTTP/1.0\""), std::string::npos) << line;
    EXPECT_EQ(program.stderr_text().find(" HTTP/1.0\""), std::string::npos) << program.stderr_text();
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(10s), 0);
}

}  // namespace
}  // namespace kestrova
