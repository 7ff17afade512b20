// The preferences file under the program as a process: changes survive a restart, and a
// damaged file gives the defaults without stopping the start-up, then is rewritten whole at the
// next change.
#include <gtest/gtest.h>
#include <signal.h>

#include "fault_test_support.h"

namespace kestrova::faults {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

const Json DEFAULTS = Json::parse(
    R"({"record_keys":false,"record_wheel":false,"record_middle_button":false,)"
    R"("give_way":true,"repeat_times":0,"scale_to_screen":false,"start_at_login":false})");

Json preferences_now() {
    const auto answer = http_request("GET", "/api/preferences");
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << answer->body;
    return Json::parse(answer->body)["preferences"];
}

void end_program(testing::ChildProcess& program) {
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(30s), 0) << program.stderr_text();
}

TEST(PreferencesProcess, ChangesSurviveARestart) {
    TestHome home;
    const auto environment = home.program_environment(std::nullopt);
    Json expected = DEFAULTS;
    {
        auto program = start_program(environment);
        const auto answer = http_request(
            "POST", "/api/preferences",
            R"({"record_keys":true,"repeat_times":12,"give_way":false,"start_at_login":true})");
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->status, 200) << answer->body;
        end_program(*program);
    }
    const fs::path entry = home.path() / ".config" / "autostart" / "kestrova.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_NE(read_file(entry).find(std::string("\nExec=") + KESTROVA_BINARY + "\n"),
              std::string::npos)
        << read_file(entry);

    auto program = start_program(environment);
    expected["record_keys"] = true;
    expected["repeat_times"] = 12;
    expected["give_way"] = false;
    expected["start_at_login"] = true;
    EXPECT_EQ(preferences_now(), expected);
    end_program(*program);
}

class DamagedPreferencesTest : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedPreferencesTest, GiveTheDefaultsAndAreRewrittenAtTheNextChange) {
    TestHome home;
    fs::create_directories(home.data_dir());
    const fs::path file = home.data_dir() / "preferences.json";
    write_file(file, GetParam().bytes);
    auto program = start_program(home.program_environment(std::nullopt));

    EXPECT_EQ(preferences_now(), DEFAULTS);
    EXPECT_EQ(read_file(file), GetParam().bytes) << "changed before any change was asked for";

    const auto answer = http_request("POST", "/api/preferences", R"({"record_wheel":true})");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200) << answer->body;
    Json expected = DEFAULTS;
    expected["record_wheel"] = true;
    EXPECT_EQ(Json::parse(read_file(file)), expected);
    end_program(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPreferencesTest,
    ::testing::Values(DamagedFile{"empty", ""},
                      DamagedFile{"truncated", "{\n  \"record_keys\": true,\n  \"give_w"},
                      DamagedFile{"list", "[true, false]"},
                      DamagedFile{"binary", std::string("\0\xff\xfe{\x80\x01\"give_way\"", 16)}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kestrova::faults
