// `kestrova gnome-helper install` as a user runs it, without a running program: the
// extension's format for the installed GNOME Shell lands in the user's extensions folder and
// is enabled in GNOME Shell's settings (a keyfile here, GSETTINGS_BACKEND=keyfile).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include "support/child_process.h"
#include "support/program_under_test.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* UUID = "kestrova@kestrova.io";

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GnomeHelperProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("kestrova-gnome-helper-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(keyfile().parent_path());
        // Another extension is enabled already, and user extensions are switched off.
        std::ofstream(keyfile()) << "[org/gnome/shell]\n"
                                    "enabled-extensions=['other@example.org']\n"
                                    "disable-user-extensions=true\n";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    fs::path keyfile() const { return home_ / ".config" / "glib-2.0" / "settings" / "keyfile"; }
    fs::path installed() const { return home_ / "data" / "gnome-shell" / "extensions" / UUID; }

    struct Result {
        std::optional<int> exit_code;
        std::string out;
        std::string err;
    };
    Result run(const std::vector<std::string>& arguments, const std::string& path = "") {
        testing::Environment environment = testing::program_environment(home_, 1, std::nullopt);
        environment["KESTROVA_PORT"] = std::nullopt;
        environment["XDG_DATA_HOME"] = (home_ / "data").string();
        environment["GSETTINGS_BACKEND"] = "keyfile";
        if (!path.empty()) environment["PATH"] = path;
        testing::ChildProcess command(KESTROVA_BINARY, environment, arguments);
        Result result;
        result.exit_code = command.wait_for_exit(30s);
        command.wait_for_end_of_output(5s);
        for (const std::string& line : command.stdout_lines()) result.out += line + "\n";
        result.err = command.stderr_text();
        return result;
    }

    fs::path home_;
};

TEST_F(GnomeHelperProcessTest, InstallsTheShellsFormatAndEnablesIt) {
    // A leftover of an older install is replaced whole.
    fs::create_directories(installed());
    std::ofstream(installed() / "stale.js") << "old";
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("install number " + std::to_string(time));
        const Result result = run({"gnome-helper", "install"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find("log out and back in once"), std::string::npos) << result.out;
        EXPECT_FALSE(fs::exists(installed() / "stale.js"));
        EXPECT_TRUE(fs::is_regular_file(installed() / "extension.js"));
        EXPECT_TRUE(fs::is_regular_file(installed() / "schemas" / "gschemas.compiled"));
        // The GNOME Shell here is 43: the format that lists 43 and 44.
        const auto metadata = nlohmann::json::parse(read_text(installed() / "metadata.json"));
        EXPECT_EQ(metadata["uuid"], UUID);
        EXPECT_EQ(metadata["shell-version"], nlohmann::json::parse(R"(["43", "44"])"));
        const std::string settings = read_text(keyfile());
        EXPECT_NE(settings.find("enabled-extensions=['other@example.org', 'kestrova@kestrova.io']"),
                  std::string::npos)
            << settings;
        EXPECT_NE(settings.find("disable-user-extensions=false"), std::string::npos) << settings;
    }
}

TEST_F(GnomeHelperProcessTest, RefusesWithoutAGnomeShellAndForAnotherSubcommand) {
    const Result without_shell = run({"gnome-helper", "install"}, "/nonexistent");
    EXPECT_EQ(without_shell.exit_code, 1);
    EXPECT_NE(without_shell.err.find("GNOME Shell is not installed"), std::string::npos)
        << without_shell.err;
    EXPECT_FALSE(fs::exists(installed()));
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"gnome-helper"},
                                                  {"gnome-helper", "remove"},
                                                  {"gnome-helper", "install", "now"}}) {
        EXPECT_EQ(run(wrong).exit_code, 2);
    }
    EXPECT_FALSE(fs::exists(installed()));
}

}  // namespace
}  // namespace kestrova
