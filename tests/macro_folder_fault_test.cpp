// The data folder on a small tmpfs that is read-only or full: saves, deletes and binding
// changes answer with a failure, every file already there stays byte for byte as it was,
// no temporary file is left behind, and the program goes on serving.
#include <gtest/gtest.h>
#include <signal.h>

#include "fault_test_support.h"
#include "support/tmpfs_mount.h"

namespace kestrova::faults {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t MOUNT_SIZE_BYTES = 1 << 20;
const std::string KEYBINDS_TEXT = "{\n  \"record_key\": \"F6\",\n  \"playback_key\": \"F7\"\n}";

class MacroFolderFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mount_ = std::make_unique<testing::TmpfsMount>(home_.data_dir(), MOUNT_SIZE_BYTES);
        fs::create_directories(home_.macros_dir());
        write_file(home_.macros_dir() / "kept.json", macro_file_text("kept", 100));
        write_file(home_.macros_dir() / "big.json", macro_file_text("big", 3000));
        write_file(home_.data_dir() / "keybinds.json", KEYBINDS_TEXT);
    }
    void TearDown() override {
        program_.reset();
        mount_.reset();
    }

    // The data folder's files, without the file that fills the disk and the running
    // program's note of its port (instance.json, written at start where there is room and
    // removed at exit).
    std::map<std::string, std::string> data_files() const {
        auto files = files_under(home_.data_dir());
        files.erase(".filler");
        files.erase("instance.json");
        return files;
    }
    void start() { program_ = start_program(home_.program_environment(std::nullopt)); }

    // A request that the program must answer with its generic failure page.
    void expect_failure_page(const std::string& path, const std::string& body) {
        const auto answer = http_request("POST", path, body);
        ASSERT_TRUE(answer.has_value()) << path << " " << body << " got no answer";
        EXPECT_EQ(answer->status, 500) << path << " " << body << ": " << answer->body;
        EXPECT_NE(answer->body.find("500 Internal Server Error"), std::string::npos)
            << answer->body;
    }
    void expect_ok(const std::string& method, const std::string& path,
                   const std::string& body = "{}") {
        const auto answer = http_request(method, path, body);
        ASSERT_TRUE(answer.has_value()) << path << " got no answer";
        EXPECT_EQ(answer->status, 200) << path << " " << body << ": " << answer->body;
    }
    void load(const std::string& name) {
        const auto answer = http_request("POST", "/api/load", R"({"name": ")" + name + "\"}");
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->status, 200) << answer->body;
    }
    void expect_listing_of(std::size_t count) {
        const auto answer = http_request("GET", "/api/macros");
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(answer->json().size(), count) << answer->body;
    }
    void expect_still_serving_then_interrupt() {
        expect_ok("GET", "/api/status");
        expect_ok("POST", "/api/settings", R"({"jitter_intensity": 12})");
        EXPECT_TRUE(program_->running());
        program_->send_signal(SIGINT);
        EXPECT_EQ(program_->wait_for_exit(30s), 0);
    }

    TestHome home_;
    std::unique_ptr<testing::TmpfsMount> mount_;
    std::unique_ptr<testing::ChildProcess> program_;
};

TEST_F(MacroFolderFaultTest, ReadOnlyFolderRefusesChangesAndKeepsEveryFile) {
    mount_->remount_read_only();
    const auto before = data_files();
    start();
    load("big");

    expect_failure_page("/api/save", R"({"name": "kept"})");
    expect_failure_page("/api/save", R"({"name": "fresh"})");
    expect_failure_page("/api/save", "{}");
    expect_failure_page("/api/delete", R"({"name": "kept"})");
    expect_failure_page("/api/keybind", R"({"type": "record", "key": "F9"})");
    // Deleting what is not there is no failure of the disk.
    const auto missing = http_request("POST", "/api/delete", R"({"name": "missing"})");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 200);
    EXPECT_EQ(missing->json(), nlohmann::json({{"success", false}}));

    EXPECT_TRUE(program_->wait_for_stderr_text("Error in /api/save: ", 10s));
    EXPECT_NE(program_->stderr_text().find("Read-only file system"), std::string::npos)
        << program_->stderr_text();
    EXPECT_EQ(data_files(), before);
    expect_listing_of(2);
    load("kept");
    expect_still_serving_then_interrupt();
    EXPECT_EQ(data_files(), before);
}

TEST_F(MacroFolderFaultTest, FullFolderRefusesWhatDoesNotFitAndKeepsEveryFile) {
    // Room for a small macro, not for the big one next to the old file of its name.
    mount_->fill_leaving(64 * 1024);
    const auto before = data_files();
    ASSERT_LT(mount_->free_bytes(), before.at("saved_macros/big.json").size());
    start();
    load("big");

    expect_failure_page("/api/save", R"({"name": "kept"})");
    expect_failure_page("/api/save", R"({"name": "fresh"})");
    EXPECT_TRUE(program_->wait_for_stderr_text("No space left on device", 10s))
        << program_->stderr_text();
    EXPECT_EQ(data_files(), before);
    expect_listing_of(2);

    // What fits is still saved, and deleting gives the room back.
    load("kept");
    const auto small = http_request("POST", "/api/save", R"({"name": "small"})");
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->status, 200) << small->body;
    EXPECT_EQ(nlohmann::json::parse(read_file(home_.macros_dir() / "small.json"))["events"],
              nlohmann::json::parse(before.at("saved_macros/kept.json"))["events"]);
    expect_listing_of(3);
    const auto removed = http_request("POST", "/api/delete", R"({"name": "small"})");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->json(), nlohmann::json({{"success", true}}));

    // With no room at all even the bindings file cannot be replaced.
    mount_->fill_leaving(0);
    expect_failure_page("/api/keybind", R"({"type": "playback", "key": "F8"})");
    expect_failure_page("/api/save", R"({"name": "kept"})");
    EXPECT_EQ(data_files(), before);
    expect_still_serving_then_interrupt();
    EXPECT_EQ(data_files(), before);
}

}  // namespace
}  // namespace kestrova::faults
