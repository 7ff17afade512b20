// The command line against the real program on an X display of its own: it finds the program
// through the file it writes, plays, waits, stops, reports refusals and a missing program by
// exit code, prints the status record as it is, and adds a schedule that then plays by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include "support/child_process.h"
#include "support/program_under_test.h"
#include "support/xvfb_server.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;

struct CommandResult {
    std::optional<int> exit_code;
    std::string out;
    std::string err;
};

class CommandLineProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("kestrova-command-line-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(macros_folder());
        // Slow enough to be stopped: the pointer waits 30 s at the first point.
        write_macro("long", R"({"events": [
            {"type": "move", "x": 10, "y": 10, "timestamp": 0},
            {"type": "move", "x": 20, "y": 20, "timestamp": 30}]})");
        write_macro("short", R"({"events": [
            {"type": "move", "x": 10, "y": 10, "timestamp": 0},
            {"type": "move", "x": 40, "y": 40, "timestamp": 0.05}]})");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    fs::path data_folder() const { return home_ / ".kestrova"; }
    fs::path macros_folder() const { return data_folder() / "saved_macros"; }
    // A file as a save writes it: the listing needs every file's name, date and stats.
    void write_macro(const std::string& name, const std::string& events_text) {
        Json file = Json::parse(events_text);
        file["name"] = name;
        file["created"] = "2026-01-01T09:00:00";
        file["stats"] = {{"event_count", file["events"].size()}};
        std::ofstream(macros_folder() / (name + ".json")) << file.dump(2);
    }

    // Starts the program and waits until it serves.
    std::unique_ptr<testing::ChildProcess> start_program(
        const testing::Environment& extra = {}) {
        port_ = testing::free_loopback_port();
        testing::Environment environment =
            testing::program_environment(home_, port_, xvfb_.display_name());
        for (const auto& [name, value] : extra) environment[name] = value;
        auto program = std::make_unique<testing::ChildProcess>(KESTROVA_BINARY, environment);
        EXPECT_TRUE(testing::wait_until_listening(program->pid(), port_, 20s))
            << program->stderr_text();
        return program;
    }

    // The command line as a user runs it: the same home, no KESTROVA_PORT (it reads the file).
    testing::ChildProcess start_command(const std::vector<std::string>& arguments) {
        testing::Environment environment =
            testing::program_environment(home_, port_, xvfb_.display_name());
        environment["KESTROVA_PORT"] = std::nullopt;
        return testing::ChildProcess(KESTROVA_BINARY, environment, arguments);
    }

    CommandResult run(const std::vector<std::string>& arguments, std::chrono::seconds limit = 30s) {
        testing::ChildProcess command = start_command(arguments);
        CommandResult result;
        EXPECT_TRUE(command.wait_for_end_of_output(limit));
        result.exit_code = command.wait_for_exit(limit);
        for (const std::string& line : command.stdout_lines()) result.out += line + "\n";
        result.err = command.stderr_text();
        return result;
    }

    Json status() {
        const auto answer = testing::http_get(port_, "/api/status");
        return answer ? Json::parse(answer->body) : Json();
    }

    testing::XvfbServer xvfb_;
    fs::path home_;
    int port_ = 0;
};

TEST_F(CommandLineProcessTest, WithoutARunningProgramSaysHowToStartItAndGivesThree) {
    const CommandResult result = run({"status"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Kestrova is not running for this user."), std::string::npos)
        << result.err;
}

TEST_F(CommandLineProcessTest, HelpVersionAndUsageNeedNoProgram) {
    const CommandResult help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos) << help.out;
    const CommandResult version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "kestrova 1.1.1\n");
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"dance"}, {"play"}, {"play", "x", "--times", "0"},
          {"record", "pause"}, {"schedule", "add", "x"}}) {
        const CommandResult result = run(wrong);
        EXPECT_EQ(result.exit_code, 2) << wrong[0] << ": " << result.err;
        EXPECT_NE(result.err.find("kestrova --help"), std::string::npos) << result.err;
    }
}

TEST_F(CommandLineProcessTest, PlaysWaitsStopsAndReportsByExitCode) {
    auto program = start_program();
    const fs::path instance = data_folder() / "instance.json";
    ASSERT_TRUE(fs::exists(instance));
    struct stat info {};
    ASSERT_EQ(::stat(instance.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by this user only";
    EXPECT_EQ(Json::parse(std::ifstream(instance))["port"], port_);

    const CommandResult played = run({"play", "short", "--times", "2", "--wait"});
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_TRUE(program->wait_for_stdout_line("Loop iteration: 2", 5s));
    Json after = status();
    EXPECT_EQ(after["last_playback"], "finished");
    EXPECT_EQ(after["playing"], false);

    const CommandResult unknown = run({"play", "no such macro"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.err, "Failed to load macro file\n");

    // A waiting client learns that its playback was stopped: 4.
    testing::ChildProcess waiting = start_command({"play", "long", "--wait"});
    for (int i = 0; i < 200 && status()["playing"] != true; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(status()["playing"], true);
    const CommandResult stopped = run({"stop"});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_TRUE(waiting.wait_for_end_of_output(10s));
    EXPECT_EQ(waiting.wait_for_exit(10s), 4) << waiting.stderr_text();
    EXPECT_NE(waiting.stderr_text().find("it was stopped"), std::string::npos);
    EXPECT_EQ(status()["playing"], false);
    EXPECT_EQ(status()["last_playback"], "stopped");

    const CommandResult json = run({"status", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(Json::parse(json.out), status()) << "the status record as the program gives it";

    const CommandResult listed = run({"list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("long\n"), std::string::npos) << listed.out;

    program->send_signal(SIGINT);
    EXPECT_EQ(program->wait_for_exit(10s), 0);
    EXPECT_FALSE(fs::exists(instance)) << "removed at exit";
    EXPECT_EQ(run({"stop"}).exit_code, 3);
}

// Every start of an every-minute schedule plays the macro, on the minute.
// A time zone whose offset puts a whole minute of local time `ahead` from now.
std::string zone_with_a_minute_in(std::chrono::seconds ahead) {
    const auto then = std::chrono::system_clock::now() + ahead;
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count();
    const long long shift = (60 - seconds % 60) % 60;
    // POSIX offsets count west of Greenwich: "-0:00:ss" is ss seconds ahead of UTC.
    return "KTZ-0:00:" + std::string(shift < 10 ? "0" : "") + std::to_string(shift);
}

TEST_F(CommandLineProcessTest, AnEveryMinuteScheduleAddedFromTheCommandLinePlays) {
    // Starts fall on whole minutes of local time: one comes a few seconds after the schedule
    // is added (should the program be slower, the next one a minute later still counts).
    auto program = start_program({{"TZ", zone_with_a_minute_in(8s)}});
    const CommandResult added = run({"schedule", "add", "short", "--every", "1"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    EXPECT_NE(added.out.find("every 1 min  \"short\"  next: "), std::string::npos) << added.out;
    const CommandResult listed = run({"schedule", "list", "--json"});
    const Json schedules = Json::parse(listed.out)["schedules"];
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules[0]["kind"], "every");

    EXPECT_TRUE(program->wait_for_stdout_line("Schedule 1 (\"short\"): playing", 75s));
    EXPECT_TRUE(program->wait_for_stdout_line("Macro playback finished.", 10s));

    const CommandResult removed = run({"schedule", "remove", "1"});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(run({"schedule", "remove", "1"}).exit_code, 1) << "no schedule 1 any more";
    program->send_signal(SIGINT);
    EXPECT_EQ(program->wait_for_exit(10s), 0);
}

}  // namespace
}  // namespace kestrova
