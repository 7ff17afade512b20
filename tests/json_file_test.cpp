#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <set>
#include <sstream>

#include "library/json_file.h"
#include "platform/file_reader.h"
#include "platform/file_system.h"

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

std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Copying or writing a value recurses once per level: text nested without limit used to
// overflow the stack in the first save, listing or error message that touched it.
TEST(JsonText, NestingIsLimited) {
    EXPECT_EQ(parse_json_text(nested_arrays(MAX_JSON_DEPTH)).dump(), nested_arrays(MAX_JSON_DEPTH));
    const std::string deep_object = "{\"a\":" + nested_arrays(MAX_JSON_DEPTH) + "}";
    EXPECT_THROW(parse_json_text(deep_object), std::runtime_error);
    EXPECT_THROW(parse_json_text(nested_arrays(200000)), std::runtime_error);
    EXPECT_THROW(parse_json_text("{\"a\":"), nlohmann::json::parse_error);
}

// Whichever comes first in the text decides the answer, as when the parser reads it.
TEST(JsonText, DepthAndSyntaxFaultsAnswerInTextOrder) {
    try {
        parse_json_text("[" + nested_arrays(MAX_JSON_DEPTH) + ", ]");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "JSON nested deeper than 100 levels");
    }
    EXPECT_THROW(parse_json_text("[1, ] " + nested_arrays(MAX_JSON_DEPTH + 1)),
                 nlohmann::json::parse_error);
    EXPECT_THROW(parse_json_text(nested_arrays(MAX_JSON_DEPTH) + " x"), nlohmann::json::parse_error);
}

TEST(JsonText, MembersNotKeptAreCheckedButNotBuilt) {
    const std::string_view kept[] = {"a", "c"};
    EXPECT_EQ(parse_json_members(R"({"b": [{"a": 0}], "a": 1, "c": {"b": [3]}, "d": null})", kept)
                  .dump(),
              R"({"a":1,"c":{"b":[3]}})");
    EXPECT_EQ(parse_json_members(R"([{"b": 1}])", kept).dump(), R"([{"b":1}])");
    EXPECT_EQ(parse_json_members(R"({"a": 1, "a": 2})", kept).dump(), R"({"a":2})");
    const std::string deep_elsewhere = R"({"a": 1, "b": )" + nested_arrays(MAX_JSON_DEPTH) + "}";
    EXPECT_THROW(parse_json_members(deep_elsewhere, kept), std::runtime_error);
    EXPECT_THROW(parse_json_members(R"({"a": 1, "b": [1, ]})", kept), nlohmann::json::parse_error);
    EXPECT_THROW(parse_json_members(R"({"a": 1, "b": 2} {})", kept), nlohmann::json::parse_error);
}

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporaryBehind) {
    const fs::path folder = fs::temp_directory_path() / ("kestrova-json-" + std::to_string(platform::current_process_id()));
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
    const fs::path folder = fs::temp_directory_path() / ("kestrova-json-fail-" + std::to_string(platform::current_process_id()));
    fs::remove_all(folder);
    fs::create_directories(folder / "taken.json" / "inside");
    // Renaming a file over a non-empty folder fails after the temporary file was written.
    EXPECT_THROW(write_file_atomically(folder / "taken.json", "x"), std::system_error);
    EXPECT_TRUE(fs::is_directory(folder / "taken.json" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_THROW(write_file_atomically(folder / "missing" / "a.json", "x"), std::system_error);
    fs::remove_all(folder);
}

// A listing or a load may be reading the very file a save replaces (on Windows an open file
// cannot be renamed over): the save waits for the reader to let go instead of failing.
TEST(AtomicWrite, ReplacesAFileAReaderHoldsOpenForAMoment) {
    const fs::path folder =
        fs::temp_directory_path() /
        ("kestrova-json-held-" + std::to_string(platform::current_process_id()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "a.json";
    write_file_atomically(file, "first");
    std::optional<platform::FileReader> reader = platform::FileReader::open_if_present(file);
    ASSERT_TRUE(reader.has_value());
    std::promise<void> writing;
    std::thread releaser([&] {
        writing.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(reader->read_all(), "first");
        reader.reset();
    });
    writing.set_value();
    EXPECT_NO_THROW(write_file_atomically(file, "second"));
    releaser.join();
    EXPECT_EQ(read_whole_file(file), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kestrova
