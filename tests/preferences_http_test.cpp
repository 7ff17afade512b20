// The preferences route through a real client against the server in this process: good
// changes are stored and written to the file, bad ones refused naming the key with nothing
// changed, and the request guards of every POST route apply.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/preferences_file.h"
#include "http_test_server.h"
#include "library/json_file.h"
#include "macro_test_support.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace kestrova::testing;

// Since Json is ordered_json, comparing against these defaults checks the key order as well as the
// values, which is what GetAnswersEveryKeyInOrder relies on.
const Json DEFAULTS = Json::parse(
    R"({"record_keys":false,"record_wheel":false,"record_middle_button":false,)"
    R"("give_way":true,"repeat_times":0,"scale_to_screen":false,"start_at_login":false})");

class PreferencesHttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own temporary app folders, so files written by one test never leak
        // into another.
        paths_ = make_temporary_app_paths("preferences-http");
        // Whatever a test does, the session's own autostart folder is never touched.
        set_environment("XDG_CONFIG_HOME",
                        (paths_.USER_DATA_DIR.parent_path() / "config").string());
        // The shared app state is reset before the server starts, so the first request sees the
        // defaults and nothing left by an earlier test.
        reset_app_state();
        server_ = std::make_unique<InProcessHttpServer>();
        ASSERT_GT(server_->port(), 0);
    }
    void TearDown() override {
        // The server is destroyed before the state is reset, so no request is still being handled
        // while the shared state is cleared.
        server_.reset();
        reset_app_state();
        set_environment("XDG_CONFIG_HOME", std::nullopt);
        // Removes the parent of the temporary base folder, and with it every file the test wrote
        // there.
        fs::remove_all(paths_.BASE_DIR.parent_path());
    }

    // The headers are taken by value, so adding Content-Type never changes the caller's list;
    // caller headers such as Origin come first.
    HttpResult post(const std::string& body, HttpHeaders headers = {}) {
        headers.emplace_back("Content-Type", "application/json");
        return server_->client()->send("POST", "/api/preferences", body, headers);
    }
    Json get_preferences() {
        const HttpResult result = server_->client()->get("/api/preferences");
        EXPECT_TRUE(result) << result.error();
        // A failed request yields JSON null, so later comparisons fail cleanly instead of parsing
        // an empty body.
        if (!result) return nullptr;
        EXPECT_EQ(result->status, 200);
        return Json::parse(result->body);
    }

    AppPaths paths_;
    std::unique_ptr<InProcessHttpServer> server_;
};

TEST_F(PreferencesHttpTest, GetAnswersEveryKeyInOrder) {
    const Json answer = get_preferences();
    EXPECT_EQ(answer, (Json{{"success", true}, {"preferences", DEFAULTS}}));
    // Only reading the preferences must not create the preferences file.
    EXPECT_FALSE(fs::exists(preferences_file_path()));
}

TEST_F(PreferencesHttpTest, ASubsetIsStoredWrittenAndAnsweredWithEveryKey) {
    // Three of the seven keys are sent; the answer, the later GET and the file must all still list
    // every key.
    const HttpResult result = post(R"({"record_wheel":true,"repeat_times":5,"give_way":false})");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200) << result->body;
    Json expected = DEFAULTS;
    expected["record_wheel"] = true;
    expected["repeat_times"] = 5;
    expected["give_way"] = false;
    EXPECT_EQ(Json::parse(result->body), (Json{{"success", true}, {"preferences", expected}}));
    EXPECT_EQ(get_preferences()["preferences"], expected);
    // The file must match the expected layout byte for byte, not just hold equal values.
    EXPECT_EQ(read_whole_file(preferences_file_path()), to_file_layout(expected));
    {
        AppState& state = app_state();
        // The server handles requests on its own thread, so the state is read under the same
        // mutex.
        std::lock_guard lock(state.mutex);
        EXPECT_EQ(state.preferences.repeat_times, 5);
        EXPECT_FALSE(state.preferences.give_way);
    }
}

struct BadBody {
    const char* name;
    const char* body;
    // Matched as a substring, so the key is expected inside single quotes in the message.
    const char* error_names;  // what the error text must contain
};

// Lets gtest print a failing row by its name alone instead of dumping the struct's bytes.
void PrintTo(const BadBody& c, std::ostream* out) {
    *out << c.name;
}

class BadPreferences : public PreferencesHttpTest, public ::testing::WithParamInterface<BadBody> {};

TEST_P(BadPreferences, AreRefusedNamingTheKeyAndChangeNothing) {
    // A valid non-default change first ensures the file exists, so "nothing changed" is checked
    // against real stored content rather than the defaults.
    ASSERT_EQ(post(R"({"record_keys":true,"repeat_times":9})")->status, 200);
    const std::string file_before = read_whole_file(preferences_file_path());
    const Json before = get_preferences();

    const HttpResult result = post(GetParam().body);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 400) << result->body;
    const Json answer = Json::parse(result->body);
    EXPECT_EQ(answer["success"], false);
    EXPECT_NE(answer["error"].get<std::string>().find(GetParam().error_names), std::string::npos)
        << answer.dump();
    // The whole GET answer must equal the earlier one, so a bad body must not apply even its valid
    // keys, such as give_way in the fraction row.
    EXPECT_EQ(get_preferences(), before);
    EXPECT_EQ(read_whole_file(preferences_file_path()), file_before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadPreferences,
    ::testing::Values(
        BadBody{"unknown_key", R"({"record_wheel":true,"volume":3})", "'volume'"},
        BadBody{"text_for_a_switch", R"({"record_wheel":"true"})", "'record_wheel'"},
        BadBody{"fraction", R"({"give_way":false,"repeat_times":1.5})", "'repeat_times'"},
        BadBody{"negative", R"({"repeat_times":-1})", "'repeat_times'"},
        BadBody{"above_the_most", R"({"repeat_times":1000001})", "'repeat_times'"},
        BadBody{"start_at_login_as_number", R"({"start_at_login":1})", "'start_at_login'"},
        BadBody{"not_an_object", R"([{"record_wheel":true}])", "JSON object"},
        BadBody{"not_json", "record_wheel=true", "JSON object"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PreferencesHttpTest, AForeignPageCannotChangeThem) {
    // A request carrying a foreign Origin is refused with 403 before anything is stored or any
    // file is created.
    const HttpResult result = post(R"({"record_keys":true})", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(get_preferences()["preferences"], DEFAULTS);
    EXPECT_FALSE(fs::exists(preferences_file_path()));
}

TEST_F(PreferencesHttpTest, AFileThatCannotBeWrittenAnswers500AndKeepsTheChangeInMemory) {
    // A folder at the file's path makes the write fail while the request itself stays valid.
    fs::create_directories(preferences_file_path());  // a folder where the file goes
    const HttpResult result = post(R"({"scale_to_screen":true})");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 500) << result->body;
    EXPECT_NE(result->body.find("Cannot save the preferences"), std::string::npos) << result->body;
    // The change still shows in memory even though saving it to the file failed.
    EXPECT_EQ(get_preferences()["preferences"]["scale_to_screen"], true);
}

}  // namespace
}  // namespace kestrova
