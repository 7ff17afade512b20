// Entries of the data folder that are not regular files: a FIFO nobody writes to, a device
// and a folder, named like macros, and a FIFO in the place of the bindings file. Reading any
// of them would block a request (or the start-up) for ever; the program passes over them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "fault_test_support.h"

namespace kestrova::faults {
namespace {

using namespace std::chrono_literals;

void make_fifo(const fs::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

TEST(SpecialFilesFaultTest, ListingAndLoadsPassOverEntriesThatAreNotFiles) {
    TestHome home;
    fs::create_directories(home.macros_dir());
    write_file(home.macros_dir() / "kept.json", macro_file_text("kept", 3));
    ASSERT_NO_FATAL_FAILURE(make_fifo(home.macros_dir() / "fifo.json"));
    fs::create_symlink("/dev/null", home.macros_dir() / "device.json");
    fs::create_directory(home.macros_dir() / "folder.json");
    ASSERT_NO_FATAL_FAILURE(make_fifo(home.data_dir() / "keybinds.json"));

    // Its start-up reads the bindings: a blocked read would end this here.
    const auto program = start_program(home.program_environment(std::nullopt));

    // Each listing that hung used to hold one of the server's two workers for good; three
    // in a row would leave none for the page.
    for (int round = 0; round < 3; ++round) {
        const auto listing = http_request("GET", "/api/macros");
        ASSERT_TRUE(listing.has_value()) << "the listing got no answer";
        ASSERT_EQ(listing->status, 200) << listing->body;
        ASSERT_EQ(listing->json().size(), 1u) << listing->body;
        EXPECT_EQ(listing->json()[0]["name"], "kept");
    }
    for (const std::string name : {"fifo", "device", "folder"}) {
        const auto loaded = http_request("POST", "/api/load", R"({"name": ")" + name + "\"}");
        ASSERT_TRUE(loaded.has_value()) << name << " got no answer";
        EXPECT_EQ(loaded->status, 404) << name << ": " << loaded->body;
        EXPECT_EQ(loaded->json()["error"], "Failed to load macro file") << loaded->body;
    }
    const auto bindings = http_request("GET", "/api/keybind");
    ASSERT_TRUE(bindings.has_value());
    EXPECT_EQ(bindings->json(), nlohmann::json({{"record_key", "F2"},
                                                {"playback_key", "F3"},
                                                {"mark_key", "F4"}}));

    const auto page = http_request("GET", "/");
    ASSERT_TRUE(page.has_value()) << "the page got no answer";
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Kestrova</title>"), std::string::npos);

    const auto kept = http_request("POST", "/api/load", R"({"name": "kept"})");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->status, 200) << kept->body;

    program->send_signal(SIGINT);
    EXPECT_EQ(program->wait_for_exit(30s), 0);
}

}  // namespace
}  // namespace kestrova::faults
