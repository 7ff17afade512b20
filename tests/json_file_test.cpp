#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "library/json_file.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(JsonFileLayout, TwoSpacesAsciiWholeRealsAndNoFinalNewline) {
    nlohmann::ordered_json value;
    value["name"] = "caf\xC3\xA9 \xF0\x9F\x90\x8D";  // é and an astral character
    value["empty"] = nlohmann::ordered_json::array();
    value["speed"] = 100.0;
    value["x"] = 12;
    value["t"] = 0.1;
    EXPECT_EQ(to_file_layout(value),
              "{\n"
              "  \"name\": \"caf\\u00e9 \\ud83d\\udc0d\",\n"
              "  \"empty\": [],\n"
              "  \"speed\": 100.0,\n"
              "  \"x\": 12,\n"
              "  \"t\": 0.1\n"
              "}");
}

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporaryBehind) {
    const fs::path folder = fs::temp_directory_path() / ("kestrova-json-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "a.json";
    write_file_atomically(file, "first, longer content");
    write_file_atomically(file, "second");
    std::stringstream read;
    read << std::ifstream(file).rdbuf();
    EXPECT_EQ(read.str(), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

TEST(AtomicWrite, FailureThrowsAndLeavesWhatWasThere) {
    const fs::path folder = fs::temp_directory_path() / ("kestrova-json-fail-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "taken.json" / "inside");
    // Renaming a file over a non-empty folder fails after the temporary file was written.
    EXPECT_THROW(write_file_atomically(folder / "taken.json", "x"), std::system_error);
    EXPECT_TRUE(fs::is_directory(folder / "taken.json" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_THROW(write_file_atomically(folder / "missing" / "a.json", "x"), std::system_error);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kestrova
