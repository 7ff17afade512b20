// Binding changes that run at the same time: whatever order their writes land in, the
// bindings file ends up holding the map as it stands in memory after the last change.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/keybinds.h"
#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "platform/file_system.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A reusable barrier on a mutex and a condition variable. The Windows build's std::barrier
// (MinGW's libstdc++, whose waits have no futex there) hung in this test under Wine on a
// busy machine.
class RoundBarrier {
  public:
    explicit RoundBarrier(int parties, std::function<void()> on_round = {})
        : parties_(parties), on_round_(std::move(on_round)) {}

    // The last to arrive runs `on_round` before any of the round goes on.
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        const long round = round_;
        if (++arrived_ == parties_) {
            if (on_round_) on_round_();
            arrived_ = 0;
            ++round_;
            changed_.notify_all();
            return;
        }
        changed_.wait(lock, [&] { return round_ != round; });
    }

  private:
    const int parties_;
    const std::function<void()> on_round_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    long round_ = 0;
};

class BindingChangesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        folder_ = fs::temp_directory_path() /
                  ("kestrova-binding-changes-" + std::to_string(platform::current_process_id()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        AppPaths paths;
        paths.USER_DATA_DIR = folder_;
        paths.MACROS_DIR = folder_ / "saved_macros";
        paths.KEYBINDS_FILE = folder_ / "keybinds.json";
        set_app_paths(paths);
    }
    void TearDown() override {
        set_binding_write_hook(nullptr);
        reset_app_state();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static std::string map_in_memory() {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        return state.keybinds.dump();
    }
    // The file as the next start-up reads it.
    static std::string map_in_file() {
        const fs::path file = app_paths().KEYBINDS_FILE;
        if (!fs::exists(file)) return "(no file)";
        return load_keybinds().dump();
    }

    fs::path folder_;
};

// The fault in its smallest form: a second change lands, map and file, while the first one
// sits between changing the map and writing it. The first one's write must not bring back
// the map from before the second change.
TEST_F(BindingChangesTest, ChangeThatLandsInsideAnotherOnesWriteWindowIsKept) {
    bool nested = false;
    set_binding_write_hook([&] {
        if (nested) return;
        nested = true;
        ASSERT_TRUE(change_binding("playback", "F8").has_value());
    });

    const auto answer = change_binding("record", "F7");

    ASSERT_TRUE(nested);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->dump(), R"({"record_key":"F7","playback_key":"F3","mark_key":"F4"})")
        << "each change answers with the map as it left it";
    EXPECT_EQ(map_in_memory(), R"({"record_key":"F7","playback_key":"F8","mark_key":"F4"})");
    EXPECT_EQ(map_in_file(), map_in_memory()) << "the restart would bring back a replaced binding";
}

// Many request threads changing bindings at once, round after round. Every change of a round
// has changed the map before any of them writes (the hook holds them at that point until all
// have arrived), so the writes race each other; after each round the file must equal memory.
TEST_F(BindingChangesTest, ManyThreadsChangingAtOnceLeaveTheFileHoldingTheMapInMemory) {
    constexpr int THREADS = 6;
    constexpr int ROUNDS = 25;

    RoundBarrier all_changed(THREADS);
    set_binding_write_hook([&] { all_changed.arrive_and_wait(); });

    std::mutex mutex;
    std::vector<std::string> mismatches;
    std::vector<std::string> failures;
    int rounds_checked = 0;
    auto check_round = [&]() noexcept {
        try {
            const std::string memory = map_in_memory();
            const std::string file = map_in_file();
            std::lock_guard lock(mutex);
            ++rounds_checked;
            if (file != memory) mismatches.push_back("memory " + memory + ", file " + file);
        } catch (const std::exception& failure) {
            std::lock_guard lock(mutex);
            failures.push_back(failure.what());
        }
    };
    RoundBarrier all_written(THREADS, check_round);

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                const char* type = (t + round) % 2 == 0 ? "record" : "playback";
                const std::string key = "K" + std::to_string(t) + "_" + std::to_string(round);
                try {
                    if (!change_binding(type, key)) throw std::logic_error("change refused");
                } catch (const std::exception& failure) {
                    std::lock_guard lock(mutex);
                    failures.push_back(failure.what());
                }
                all_written.arrive_and_wait();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(rounds_checked, ROUNDS);
    EXPECT_TRUE(mismatches.empty())
        << mismatches.size() << " of " << ROUNDS
        << " rounds left an older map in the file, first: " << mismatches.front();
    EXPECT_EQ(map_in_file(), map_in_memory());
}

}  // namespace
}  // namespace kestrova
