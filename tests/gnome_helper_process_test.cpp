// `kestrova gnome-helper install` as a user runs it, without a running program: the
// extension's format for the installed GNOME Shell lands in the user's extensions folder and
// is enabled in GNOME Shell's settings. A stand-in `gnome-shell` tells the version, GNOME
// Shell's settings schema is a stand-in of its own, and the settings are a keyfile
// (GSETTINGS_BACKEND=keyfile).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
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

// The two keys of GNOME Shell's own schema that the install changes.
constexpr const char* SHELL_SCHEMA = R"(<schemalist>
  <schema id="org.gnome.shell" path="/org/gnome/shell/">
    <key name="enabled-extensions" type="as"><default>[]</default></key>
    <key name="disable-user-extensions" type="b"><default>false</default></key>
  </schema>
</schemalist>
)";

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
        fs::create_directories(home_ / "schemas");
        std::ofstream(home_ / "schemas" / "org.gnome.shell.gschema.xml") << SHELL_SCHEMA;
        const std::string compile = "glib-compile-schemas " + (home_ / "schemas").string();
        ASSERT_EQ(std::system(compile.c_str()), 0);
        fs::create_directories(home_ / "bin");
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

    // A `gnome-shell` on the command's PATH that prints this version line.
    void shell_prints(const std::string& version_line) {
        const fs::path script = home_ / "bin" / "gnome-shell";
        std::ofstream(script) << "#!/bin/sh\necho '" << version_line << "'\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    struct Result {
        std::optional<int> exit_code;
        std::string out;
        std::string err;
    };
    // With `system_programs`, /usr/bin and /bin follow the stand-in's folder on the PATH.
    Result run(const std::vector<std::string>& arguments, bool system_programs = true) {
        testing::Environment environment = testing::program_environment(home_, 1, std::nullopt);
        environment["KESTROVA_PORT"] = std::nullopt;
        environment["XDG_DATA_HOME"] = (home_ / "data").string();
        environment["GSETTINGS_BACKEND"] = "keyfile";
        environment["GSETTINGS_SCHEMA_DIR"] = (home_ / "schemas").string();
        environment["PATH"] = (home_ / "bin").string() + (system_programs ? ":/usr/bin:/bin" : "");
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
    struct Case {
        const char* version_line;
        const char* shell_versions;
    };
    // A leftover of an older install is replaced whole; a second install changes nothing.
    fs::create_directories(installed());
    std::ofstream(installed() / "stale.js") << "old";
    for (const Case c :
         {Case{"GNOME Shell 43.9", R"(["43", "44"])"}, Case{"GNOME Shell 43.9", R"(["43", "44"])"},
          Case{"GNOME Shell 45.2", R"(["45", "46", "47"])"}}) {
        SCOPED_TRACE(c.version_line);
        shell_prints(c.version_line);
        const Result result = run({"gnome-helper", "install"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find("log out and back in once"), std::string::npos) << result.out;
        EXPECT_FALSE(fs::exists(installed() / "stale.js"));
        EXPECT_TRUE(fs::is_regular_file(installed() / "extension.js"));
        EXPECT_TRUE(fs::is_regular_file(installed() / "schemas" / "gschemas.compiled"));
        const auto metadata = nlohmann::json::parse(read_text(installed() / "metadata.json"));
        EXPECT_EQ(metadata["uuid"], UUID);
        EXPECT_EQ(metadata["shell-version"], nlohmann::json::parse(c.shell_versions));
        const std::string settings = read_text(keyfile());
        EXPECT_NE(settings.find("enabled-extensions=['other@example.org', 'kestrova@kestrova.io']"),
                  std::string::npos)
            << settings;
        EXPECT_NE(settings.find("disable-user-extensions=false"), std::string::npos) << settings;
    }
}

TEST_F(GnomeHelperProcessTest, RefusesWithoutAGnomeShellAndForAnotherSubcommand) {
    // No gnome-shell on the PATH at all.
    const Result without_shell = run({"gnome-helper", "install"}, false);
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
