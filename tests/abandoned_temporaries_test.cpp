// Temporary files left by writers that were killed halfway: only those whose writer no
// longer runs go (a child process stands for a killed writer).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "library/json_file.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(AbandonedTemporaries, OnlyThoseOfWritersThatNoLongerRunAreRemoved) {
    const fs::path folder =
        fs::temp_directory_path() / ("kestrova-json-left-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string killed_writer = ".a.json.tmp-" + std::to_string(ended) + "-3";
    const std::set<std::string> kept = {
        "a.json",
        ".a.json.tmp-" + std::to_string(getpid()) + "-4",  // this process
        ".b.json.tmp-1-0",                                 // a process that runs
        ".c.json.tmp-x-1",                                 // not a temporary file of ours
        "d.json.tmp-" + std::to_string(ended) + "-1",
    };
    for (const std::string& name : kept) std::ofstream(folder / name) << "x";
    std::ofstream(folder / killed_writer) << "half a mac";

    remove_abandoned_temporaries(folder);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename());
    EXPECT_EQ(left, kept);
    remove_abandoned_temporaries(folder / "missing");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kestrova
