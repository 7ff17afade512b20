// The program killed (SIGKILL) while several clients save macros of different sizes under a
// few names: every macro file is afterwards one whole version that was saved, never a torn
// mix, and the restarted program lists the folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "fault_test_support.h"

namespace kestrova::faults {
namespace {

using namespace std::chrono_literals;

// Sources differ in size by far more than a file system block, so a file cut short or
// mixed from two saves cannot pass for a whole one.
const std::vector<std::pair<std::string, int>> SOURCES = {
    {"source_small", 40}, {"source_medium", 2500}, {"source_large", 12000}};
const std::vector<std::string> SAVED_NAMES = {"saved_0", "saved_1", "saved_2", "saved_3"};
constexpr int SAVING_CLIENTS = 3;

bool is_temporary(const fs::path& file) {
    return file.filename().string().find(".tmp-") != std::string::npos;
}

class KilledSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home_.macros_dir());
        for (const auto& [name, count] : SOURCES) {
            const std::string text = macro_file_text(name, count);
            write_file(home_.macros_dir() / (name + ".json"), text);
            sources_[name + ".json"] = text;
            versions_.push_back(nlohmann::ordered_json::parse(text)["events"]);
        }
    }

    // Saves from several clients (and loads switching the saved content between the
    // sources) until `saves_before_kill` saves have succeeded, then kills the program.
    void save_until_killed(int saves_before_kill) {
        auto program = start_program(home_.program_environment(std::nullopt));
        std::atomic<int> saves{0};
        std::atomic<bool> killed{false};
        std::vector<std::thread> clients;
        clients.emplace_back([&] {
            for (std::size_t i = 0; !killed; ++i)
                http_request("POST", "/api/load",
                             R"({"name": ")" + SOURCES[i % SOURCES.size()].first + "\"}");
        });
        for (int client = 0; client < SAVING_CLIENTS; ++client)
            clients.emplace_back([&, client] {
                for (std::size_t i = client; !killed; ++i) {
                    const auto answer =
                        http_request("POST", "/api/save",
                                     R"({"name": ")" + SAVED_NAMES[i % SAVED_NAMES.size()] + "\"}");
                    if (answer && answer->status == 200 && answer->json()["success"] == true)
                        ++saves;
                }
            });
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (saves < saves_before_kill && std::chrono::steady_clock::now() < deadline)
            program->drain_output(50ms);
        // Aim the kill at a save in progress: the moment its temporary file shows.
        while (!temporary_present() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        program->send_signal(SIGKILL);
        killed = true;
        for (std::thread& client : clients) client.join();
        EXPECT_GE(saves, saves_before_kill) << program->stderr_text();
        EXPECT_EQ(program->wait_for_exit(30s), 128 + SIGKILL);
    }

    bool temporary_present() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(home_.macros_dir(), error))
            if (is_temporary(entry.path())) return true;
        return false;
    }

    // Every macro file holds one whole saved version, in the program's own layout.
    void expect_only_whole_files() {
        for (const auto& entry : fs::directory_iterator(home_.macros_dir())) {
            const fs::path& path = entry.path();
            const std::string file_name = path.filename().string();
            if (is_temporary(path)) {
                temporaries_seen_.insert(file_name);
                continue;
            }
            const std::string bytes = read_file(path);
            if (sources_.contains(file_name)) {
                EXPECT_EQ(bytes, sources_.at(file_name)) << file_name;
                continue;
            }
            nlohmann::ordered_json saved;
            ASSERT_NO_THROW(saved = nlohmann::ordered_json::parse(bytes))
                << file_name << " is torn (" << bytes.size() << " bytes)";
            EXPECT_EQ(saved.dump(2, ' ', true), bytes) << file_name;
            EXPECT_EQ(saved["name"].get<std::string>() + ".json", file_name);
            EXPECT_NE(std::find(versions_.begin(), versions_.end(), saved["events"]),
                      versions_.end())
                << file_name << " holds events that were never saved";
            ++whole_files_seen_;
        }
    }

    TestHome home_;
    std::map<std::string, std::string> sources_;
    std::vector<nlohmann::ordered_json> versions_;
    std::set<std::string> temporaries_seen_;
    int whole_files_seen_ = 0;
};

TEST_F(KilledSaveTest, EveryMacroFileIsOneWholeVersionAfterSigkill) {
    // Each kill lands at a different moment; several rounds make it likely that some land
    // in the middle of writing a file.
    for (int saves_before_kill : {6, 9, 12, 15, 18, 21, 24, 27}) {
        save_until_killed(saves_before_kill);
        expect_only_whole_files();
    }
    EXPECT_GT(whole_files_seen_, 0);
    // A temporary left behind is a save that a kill cut short: without one the test has
    // not shown what it is about.
    EXPECT_GT(temporaries_seen_.size(), 0u) << "no kill landed while a save was writing";
    std::printf("whole saved files checked: %d, temporaries left by killed runs: %zu\n",
                whole_files_seen_, temporaries_seen_.size());

    auto program = start_program(home_.program_environment(std::nullopt));
    const auto listing = http_request("GET", "/api/macros");
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->status, 200) << listing->body;
    std::size_t macro_files = 0;
    for (const auto& entry : fs::directory_iterator(home_.macros_dir())) {
        EXPECT_FALSE(is_temporary(entry.path()))
            << entry.path() << ": a killed run's temporary file outlives the restart";
        if (entry.path().extension() == ".json" && !is_temporary(entry.path())) ++macro_files;
    }
    EXPECT_EQ(listing->json().size(), macro_files) << listing->body;
    for (const std::string& name : SAVED_NAMES) {
        if (!fs::exists(home_.macros_dir() / (name + ".json"))) continue;
        const auto loaded = http_request("POST", "/api/load", R"({"name": ")" + name + "\"}");
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->status, 200) << name << ": " << loaded->body;
    }
    program->send_signal(SIGINT);
    EXPECT_EQ(program->wait_for_exit(30s), 0);
}

}  // namespace
}  // namespace kestrova::faults
