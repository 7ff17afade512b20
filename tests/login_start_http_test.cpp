// Starting at login through the preferences route on a freedesktop system: the autostart
// entry in $XDG_CONFIG_HOME/autostart is written with this program's path and removed, GET
// reads it back every time, and a folder that cannot be written answers 500 and leaves it off.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/preferences_file.h"
#include "http_test_server.h"
#include "library/json_file.h"
#include "macro_test_support.h"
#include "platform/linux/xdg_autostart_entry.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace kestrova::testing;

class LoginStartHttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paths_ = make_temporary_app_paths("login-start");
        config_ = paths_.USER_DATA_DIR.parent_path() / "config";
        set_environment("XDG_CONFIG_HOME", config_.string());
        reset_app_state();
        server_ = std::make_unique<InProcessHttpServer>();
        ASSERT_GT(server_->port(), 0);
    }
    void TearDown() override {
        server_.reset();
        reset_app_state();
        set_environment("XDG_CONFIG_HOME", std::nullopt);
        fs::remove_all(paths_.BASE_DIR.parent_path());
    }

    fs::path entry() const { return config_ / "autostart" / "kestrova.desktop"; }

    HttpResponse post(const std::string& body) {
        const HttpResult result = server_->client()->post("/api/preferences", body);
        EXPECT_TRUE(result) << result.error();
        return result ? *result : HttpResponse{};
    }
    bool reported_on() {
        const HttpResult result = server_->client()->get("/api/preferences");
        EXPECT_TRUE(result) << result.error();
        if (!result) return false;
        return Json::parse(result->body)["preferences"]["start_at_login"].get<bool>();
    }
    bool stored_on() {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        return state.preferences.start_at_login;
    }

    AppPaths paths_;
    fs::path config_;
    std::unique_ptr<InProcessHttpServer> server_;
};

TEST_F(LoginStartHttpTest, TheEntryStartsThisProgramAndGoesAgainWhenSwitchedOff) {
    const HttpResponse on = post(R"({"start_at_login":true})");
    EXPECT_EQ(on.status, 200) << on.body;
    EXPECT_EQ(Json::parse(on.body)["preferences"]["start_at_login"], true);
    ASSERT_TRUE(fs::exists(entry()));
    const std::string exec =
        "\nExec=" + platform::xdg::exec_argument(fs::read_symlink("/proc/self/exe").string()) +
        "\n";
    EXPECT_NE(read_whole_file(entry()).find(exec), std::string::npos) << read_whole_file(entry());
    EXPECT_TRUE(reported_on());
    EXPECT_TRUE(stored_on());

    const HttpResponse off = post(R"({"start_at_login":false})");
    EXPECT_EQ(off.status, 200) << off.body;
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(reported_on());
    EXPECT_EQ(parse_json_text(read_whole_file(preferences_file_path()))["start_at_login"], false);
}

TEST_F(LoginStartHttpTest, AnEntryRemovedByHandShowsAsOff) {
    ASSERT_EQ(post(R"({"start_at_login":true})").status, 200);
    ASSERT_TRUE(fs::remove(entry()));
    EXPECT_FALSE(reported_on());
    EXPECT_FALSE(stored_on());
}

TEST_F(LoginStartHttpTest, AnAutostartFolderThatCannotBeMadeAnswers500AndLeavesItOff) {
    fs::create_directories(config_);
    write_text_file(config_ / "autostart", "a file where the folder goes");
    const HttpResponse answer = post(R"({"start_at_login":true,"record_wheel":true})");
    EXPECT_EQ(answer.status, 500) << answer.body;
    const Json body = Json::parse(answer.body);
    EXPECT_EQ(body["success"], false);
    EXPECT_NE(body["error"].get<std::string>().find((config_ / "autostart").string()),
              std::string::npos)
        << answer.body;
    EXPECT_FALSE(reported_on());
    EXPECT_FALSE(stored_on());
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    EXPECT_FALSE(state.preferences.record_wheel) << "a failed request changes nothing else";
}

}  // namespace
}  // namespace kestrova
