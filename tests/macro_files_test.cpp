// Macro files: the byte layout, the load rules, listing, names and delete.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/playback.h"
#include "library/json_file.h"
#include "library/local_time.h"
#include "library/macro_files.h"
#include "library/macro_names.h"
#include "macro_test_support.h"
#include "platform/backend.h"
#include "platform/fake/fake_pointer_controller.h"
#include "platform/file_reader.h"
#include "platform/utf8_path.h"
#include "support/captured_console.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace kestrova::testing;

constexpr double FIXTURE_CLOCK_S = 1700000000.25;  // 2023-11-14T22:13:20.25 UTC
double fixture_clock() {
    return FIXTURE_CLOCK_S;
}

const char* const FIXTURE_NAME = "Caf\xC3\xA9 \xF0\x9F\x90\x8D";  // é and an astral snake

EventList fixture_events() {
    return Json::parse(R"([
        {"type": "move", "x": 100, "y": 200, "timestamp": 0.5},
        {"type": "click_press", "x": 100.5, "y": 200, "button": "Button.left", "timestamp": 1.0},
        {"type": "click_release", "x": 100.5, "y": 200, "button": "Button.left",
         "timestamp": 1.25, "note": "\u00fcn\u00efc\u00f8d\u00e9", "tags": []},
        {"type": "scroll", "x": 1, "y": 2, "timestamp": 2.0}
    ])")
        .get<EventList>();
}

class MacroFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paths_ = make_temporary_app_paths("macros");
        reset_app_state();
        set_wall_clock_for_testing(fixture_clock);
    }
    void TearDown() override {
        set_wall_clock_for_testing(nullptr);
        reset_app_state();
        fs::remove_all(paths_.BASE_DIR.parent_path());
    }
    fs::path macro_file(const std::string& name) const {
        return paths_.MACROS_DIR / path_from_utf8(name + ".json");
    }
    void arrange_fixture_state() {
        set_events(fixture_events());
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.settings.movement_offset_percent = 12.5;
        state.settings.playback_speed_percent = 150.0;
    }

    ScopedTimeZone utc_{"UTC0"};
    AppPaths paths_;
};

TEST_F(MacroFilesTest, SavedFileMatchesTheLayoutByteForByte) {
    arrange_fixture_state();
    ASSERT_TRUE(save_macro(FIXTURE_NAME));
    EXPECT_EQ(read_whole_file(macro_file(FIXTURE_NAME)), fixture_text("macro_layout.json"));
}

TEST_F(MacroFilesTest, LoadedEventsAreWrittenBackUnchanged) {
    write_text_file(macro_file("copy"), fixture_text("macro_layout.json"));
    ASSERT_TRUE(load_macro("copy"));
    EXPECT_EQ(current_settings().playback_speed_percent, 150.0);
    ASSERT_TRUE(save_macro(FIXTURE_NAME));
    EXPECT_EQ(read_whole_file(macro_file(FIXTURE_NAME)), fixture_text("macro_layout.json"));
}

// The screen a macro was recorded on goes last into its file and comes back from it; a
// file without one, or with one that cannot be read, loads as a macro of an unknown screen.
TEST_F(MacroFilesTest, TheRecordedScreenIsTheLastKeyAndComesBack) {
    arrange_fixture_state();
    const platform::ScreenBox screen{-1920, -120, 3840, 1200};
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_screen = screen;
    }
    ASSERT_TRUE(save_macro("wide"));
    const std::string text = read_whole_file(macro_file("wide"));
    const Json file = Json::parse(text);
    EXPECT_EQ(file.back(), Json::parse(R"({"width":3840,"height":1200,"left":-1920,"top":-120})"));
    EXPECT_EQ(file.find("stats")->find("recorded_screen"), file.find("stats")->end())
        << "the file's stats are the macro's figures only";
    // What the file held before the screen is what a file of an unknown screen holds.
    reset_app_state();
    arrange_fixture_state();
    ASSERT_TRUE(save_macro("plain"));
    Json without_screen = file;
    without_screen.erase("screen");
    without_screen["name"] = "plain";
    EXPECT_EQ(Json::parse(read_whole_file(macro_file("plain"))), without_screen);

    for (const auto& [name, expected] :
         std::vector<std::pair<std::string, std::optional<platform::ScreenBox>>>{
             {"wide", screen}, {"plain", std::nullopt}}) {
        {
            AppState& state = app_state();
            std::lock_guard lock(state.mutex);
            state.recorded_screen = platform::ScreenBox{0, 0, 1, 1};
        }
        ASSERT_TRUE(load_macro(name));
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        EXPECT_EQ(state.recorded_screen, expected) << name;
    }

    write_text_file(macro_file("odd"), R"({"events": [], "screen": {"width": "wide"}})");
    EXPECT_TRUE(load_macro("odd"));
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.recorded_screen, std::nullopt);
}

TEST(LocalTimeText, FractionOfSixDigitsLeftOutWhenZero) {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(iso_local_time(1700000000.0), "2023-11-14T22:13:20");
    EXPECT_EQ(iso_local_time(1700000000.000001), "2023-11-14T22:13:20.000001");
    EXPECT_EQ(iso_local_time(1700000000.9999996), "2023-11-14T22:13:21");
    EXPECT_EQ(default_macro_name(1700000000.25), "macro_20231114_221320");
    ScopedTimeZone india("IST-5:30");
    EXPECT_EQ(iso_local_time(1700000000.5), "2023-11-15T03:43:20.500000");
    EXPECT_EQ(default_macro_name(1700000000.5), "macro_20231115_034320");
}

// What a load leaves behind: its result, the events, the settings and the console.
struct LoadCase {
    const char* name;
    const char* file_text;  // nullptr: no file
    bool loaded;
    size_t event_count;                // events in the state afterwards
    double jitter_intensity;           // a setting the file may carry
    double playback_speed_percent;     // a setting reset when the file's settings lack it
    std::vector<std::string> console;  // line beginnings, in order
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class MacroLoadRules : public MacroFilesTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(MacroLoadRules, LeavesStateAndConsoleAsTheRulesSay) {
    const LoadCase& c = GetParam();
    set_events(Json::parse(R"([{"type":"move","x":1,"y":1,"timestamp":0.1}])").get<EventList>());
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.settings.jitter_intensity = 33;
        state.settings.playback_speed_percent = 250;
    }
    if (c.file_text != nullptr) write_text_file(macro_file("m"), c.file_text);

    capture_console_stdout();
    const bool loaded = load_macro("m");
    const std::string console = captured_console_stdout();

    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(current_events().size(), c.event_count);
    EXPECT_EQ(current_settings().jitter_intensity, c.jitter_intensity);
    EXPECT_EQ(current_settings().playback_speed_percent, c.playback_speed_percent);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = console.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(console.substr(start, end - start));
    ASSERT_EQ(lines.size(), c.console.size()) << console;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(c.console[i], 0), 0u) << lines[i];
}

// A shared file's speed of 1e-9 % would turn its 50 ms gap into centuries: it loads as the
// lowest speed the settings take, and the macro plays (the gap becomes 0.5 s).
TEST_F(MacroFilesTest, FileWithAnAbsurdlySlowSpeedLoadsClampedAndPlays) {
    write_text_file(macro_file("slow"),
                    R"({"events": [{"type": "move", "x": 3, "y": 4, "timestamp": 0.05}],
                        "humanization_settings": {"playback_speed_percent": 1e-9}})");
    capture_console_stdout();
    ASSERT_TRUE(load_macro("slow"));
    captured_console_stdout();
    EXPECT_EQ(current_settings().playback_speed_percent, 10);

    // The worker's pointer: a view of this one, which outlives it.
    struct FakePointerView final : platform::PointerController {
        explicit FakePointerView(platform::fake::FakePointerController& to) : fake(to) {}
        platform::ScreenPoint position() override { return fake.position(); }
        void move_to(double x, double y) override { fake.move_to(x, y); }
        void press(platform::MouseButton button) override { fake.press(button); }
        void release(platform::MouseButton button) override { fake.release(button); }
        platform::fake::FakePointerController& fake;
    };
    platform::fake::FakePointerController pointer;
    set_pointer_controller_factory(
        [&pointer] { return std::make_unique<FakePointerView>(pointer); });
    start_playback_thread();
    const bool ended = wait_for_playback_workers(std::chrono::seconds(20));
    if (!ended) stop_playback();
    EXPECT_TRUE(wait_for_playback_workers(std::chrono::seconds(20)));
    set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
    ASSERT_TRUE(ended) << "the playback still sleeps";
    ASSERT_FALSE(pointer.operation_texts().empty());
    EXPECT_EQ(pointer.operation_texts().back(), "move 3,4");
}

const std::string LOADING = "Loading macro from: ";
const char* const TWO_EVENTS =
    R"("events": [{"type": "move", "x": 5, "y": 6, "timestamp": 0.2, "extra": {"k": null}},
                  {"type": "click_press", "x": 5, "y": 6, "button": "Button.right", "timestamp": 0.3}])";

INSTANTIATE_TEST_SUITE_P(
    Table, MacroLoadRules,
    ::testing::Values(
        LoadCase{"no_settings_key_keeps_the_settings",
                 R"({"events": []})",
                 true,
                 0,
                 33,
                 250,
                 {LOADING, "✓ Loaded 0 events"}},
        LoadCase{"partial_settings_reset_the_others",
                 R"({"events": [], "humanization_settings": {"jitter_intensity": 7}})",
                 true,
                 0,
                 7,
                 100,
                 {LOADING, "✓ Loaded 0 events", "✓ Loaded humanization settings"}},
        LoadCase{"settings_are_clamped_to_the_top_of_their_ranges",
                 R"({"events": [], "humanization_settings":
                     {"playback_speed_percent": 500, "jitter_intensity": 1e300}})",
                 true,
                 0,
                 100,
                 300,
                 {LOADING, "✓ Loaded 0 events", "✓ Loaded humanization settings"}},
        LoadCase{"settings_are_clamped_to_the_bottom_of_their_ranges",
                 R"({"events": [], "humanization_settings":
                     {"playback_speed_percent": 1e-9, "jitter_intensity": -5}})",
                 true,
                 0,
                 0,
                 10,
                 {LOADING, "✓ Loaded 0 events", "✓ Loaded humanization settings"}},
        LoadCase{"bad_settings_value_keeps_new_events_and_old_settings",
                 R"({"events": [{}, {}], "humanization_settings": {"jitter_intensity": "high"}})",
                 false,
                 2,
                 33,
                 250,
                 {LOADING, "✓ Loaded 2 events", "❌ Error loading macro: 'jitter_intensity'"}},
        LoadCase{"settings_not_an_object_keeps_new_events",
                 R"({"events": [{}], "humanization_settings": [1]})",
                 false,
                 1,
                 33,
                 250,
                 {LOADING, "✓ Loaded 1 events", "❌ Error loading macro: "}},
        LoadCase{"no_events_key_changes_nothing",
                 R"({"humanization_settings": {}})",
                 false,
                 1,
                 33,
                 250,
                 {LOADING, "❌ No 'events' key in macro file"}},
        LoadCase{"top_level_list_changes_nothing",
                 R"([{"events": []}])",
                 false,
                 1,
                 33,
                 250,
                 {LOADING, "❌ No 'events' key in macro file"}},
        LoadCase{"events_not_a_list_changes_nothing",
                 R"({"events": {"type": "move"}})",
                 false,
                 1,
                 33,
                 250,
                 {LOADING, "❌ Error loading macro: 'events' is not a list"}},
        LoadCase{"invalid_json_changes_nothing",
                 R"({"events": [)",
                 false,
                 1,
                 33,
                 250,
                 {LOADING, "❌ Error loading macro: "}},
        LoadCase{"missing_file", nullptr, false, 1, 33, 250, {"❌ Macro file not found: "}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MacroFilesTest, LoadedEventsAreKeptAsStored) {
    write_text_file(macro_file("m"), std::string("{") + TWO_EVENTS + "}");
    ASSERT_TRUE(load_macro("m"));
    const EventList events = current_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dump(),
              R"({"type":"move","x":5,"y":6,"timestamp":0.2,"extra":{"k":null}})");
}

TEST(MacroNames, LeaveTheFolderWhenTheyHoldASeparator) {
    struct NameCase {
        std::string name;
        bool refused_here;
        bool refused_on_windows;
    };
    const NameCase cases[] = {
        {"plain", false, false},
        {"", false, false},
        {"..", false, false},  // "...json" still lies inside the folder
        {"Caf\xC3\xA9", false, false},
        {"a/b", true, true},
        {"../outside", true, true},
        {"/etc/passwd", true, true},
        {std::string("a\0b", 3), true, true},
        {"a\\b", false, true},
        {"C:evil", false, true},
        {"x:y", false, true},
        {"1:y", false, true},
        {"notes:today", false, true},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(leaves_macro_folder(c.name, false), c.refused_here) << c.name;
        EXPECT_EQ(leaves_macro_folder(c.name, true), c.refused_on_windows) << c.name;
    }
}

std::string must_not_contain(const std::string& text) {
    return "Macro name must not contain \"" + text + "\"";
}

// Which names a save takes, under the rules of Linux (bytes, NAME_MAX and PATH_MAX) and
// of Windows (UTF-16 units, MAX_PATH), both for a macros folder whose path is 30 long.
TEST(MacroNames, SavesRefuseWithAReasonWhatTheFileSystemCannotHold) {
    const MacroNameRules linux_rules{false, 255, 4095, 30};
    const MacroNameRules windows_rules{true, 255, 259, 30};
    // The temporary file's name is the longest a save makes: "." + name + ".json" + growth.
    const std::size_t linux_longest = 255 - 5 - temporary_name_growth();
    const std::size_t windows_longest = 259 - 30 - 1 - 5 - temporary_name_growth();
    const std::string control = "Macro name must not contain control characters";
    const std::string device =
        "Macro name must not be a device name of Windows (CON, PRN, AUX, NUL, COM0-COM9, "
        "LPT0-LPT9), with or without an extension";
    const std::string trailing = "Macro name must not end with a dot or a space";
    const std::string too_long = "Macro name is too long for a file name on this system";
    auto repeated = [](const std::string& piece, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += piece;
        return text;
    };
    struct NameCase {
        std::string name;
        std::string linux_refusal;  // "" where the save takes the name
        std::string windows_refusal;
    };
    const NameCase cases[] = {
        {"plain", "", ""},
        {"", "", ""},
        {"Caf\xC3\xA9 \xF0\x9F\x90\x8D", "", ""},
        {" leading space", "", ""},
        {"a.b", "", ""},
        {"a/b", must_not_contain("/"), must_not_contain("/")},
        {"a\\b", "", must_not_contain("\\")},
        {"C:evil", "", must_not_contain(":")},
        {std::string("a\0b", 3), control, control},
        {"tab\there", control, control},
        {"line\nbreak", control, control},
        {"\x1F", control, control},
        {"del\x7F", control, control},
        {"a<b", "", must_not_contain("<")},
        {"a>b", "", must_not_contain(">")},
        {"say \"hi\"", "", must_not_contain("\"")},
        {"a|b", "", must_not_contain("|")},
        {"why?", "", must_not_contain("?")},
        {"*", "", must_not_contain("*")},
        {"trail.", "", trailing},
        {"trail ", "", trailing},
        {"..", "", trailing},
        {"CON", "", device},
        {"con", "", device},
        {"Nul", "", device},
        {"nul.txt", "", device},
        {"NUL .txt", "", device},
        {"prn.tar.gz", "", device},
        {"aux", "", device},
        {"CONIN$", "", device},
        {"COM1", "", device},
        {"com9", "", device},
        {"COM0", "", device},
        {"LPT1", "", device},
        {"lpt9.x", "", device},
        {"COM\xC2\xB9", "", device},      // COM¹
        {"lpt\xC2\xB2", "", device},      // lpt²
        {"LPT\xC2\xB3.txt", "", device},  // LPT³.txt
        {"CONSOLE", "", ""},
        {"nula", "", ""},
        {"xnul", "", ""},
        {"COM10", "", ""},
        {"COM", "", ""},
        {"LPTX", "", ""},
        {"com\xC2\xB4", "", ""},  // com´: an accent, not a superscript
        {std::string(windows_longest, 'w'), "", ""},
        {std::string(windows_longest + 1, 'w'), "", too_long},
        {std::string(linux_longest, 'l'), "", too_long},
        {std::string(linux_longest + 1, 'l'), too_long, too_long},
        // Two bytes each, one UTF-16 unit.
        {repeated("\xC3\xA9", windows_longest), too_long, ""},
        // Four bytes each, two UTF-16 units.
        {repeated("\xF0\x9F\x90\x8D", windows_longest / 2 + 1), too_long, too_long},
    };
    for (const NameCase& c : cases) {
        const auto on_linux = macro_name_refusal(c.name, linux_rules);
        const auto on_windows = macro_name_refusal(c.name, windows_rules);
        EXPECT_EQ(on_linux.value_or(""), c.linux_refusal) << c.name << " (" << c.name.size() << ")";
        EXPECT_EQ(on_windows.value_or(""), c.windows_refusal)
            << c.name << " (" << c.name.size() << ")";
    }

    // A deep folder leaves room for shorter names only, under either rule.
    EXPECT_EQ(macro_name_refusal("x", {false, 255, 4095, 4090}), too_long);
    EXPECT_EQ(macro_name_refusal("x", {true, 255, 259, 250}), too_long);
}

TEST_F(MacroFilesTest, RefusedNamesTouchNothingOutsideTheFolder) {
    set_events(fixture_events());
    const fs::path outside = paths_.USER_DATA_DIR / "outside.json";
    write_text_file(outside, R"({"events": []})");

    EXPECT_FALSE(save_macro("../outside"));
    EXPECT_FALSE(save_macro(std::string("a\0b", 3)));
    EXPECT_EQ(read_whole_file(outside), R"({"events": []})");
    capture_console_stdout();
    EXPECT_FALSE(load_macro("../outside"));
    EXPECT_EQ(captured_console_stdout().rfind("❌ Macro file not found: ", 0), 0u);
    EXPECT_EQ(current_events().size(), 4u);
    EXPECT_FALSE(delete_macro("../outside"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_empty(paths_.MACROS_DIR));
}

// A file already there keeps working though a save would refuse its name: here one a byte
// too long for the save's temporary file, which the file itself does not need.
TEST_F(MacroFilesTest, AFileWhoseNameSavesRefuseStillListsLoadsAndDeletes) {
    const MacroNameRules rules = current_macro_name_rules();
    std::string name = "l";
    while (!macro_name_refusal(name, rules)) name += 'l';
    ASSERT_EQ(macro_name_refusal(name, rules),
              "Macro name is too long for a file name on this system");
    set_events(fixture_events());
    EXPECT_FALSE(save_macro(name));
    EXPECT_TRUE(fs::is_empty(paths_.MACROS_DIR));

    write_text_file(macro_file(name), R"({"name": "long", "created": "", "stats": {}, "events": [)"
                                      R"({"type": "move", "x": 1, "y": 2, "timestamp": 0.0}]})");
    const Json listing = list_macros();
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0]["name"], "long");
    capture_console_stdout();
    const bool loaded = load_macro(name);
    captured_console_stdout();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(current_events().size(), 1u);
    EXPECT_TRUE(delete_macro(name));
    EXPECT_TRUE(fs::is_empty(paths_.MACROS_DIR));
}

TEST_F(MacroFilesTest, SaveReplacesAndRefusesAnEmptyMacro) {
    EXPECT_FALSE(save_macro("empty"));
    EXPECT_FALSE(fs::exists(macro_file("empty")));

    set_events(fixture_events());
    ASSERT_TRUE(save_macro("twice"));
    set_events(Json::parse(R"([{"type":"move","x":9,"y":9,"timestamp":0.0}])").get<EventList>());
    ASSERT_TRUE(save_macro("twice"));
    const Json saved = Json::parse(read_whole_file(macro_file("twice")));
    EXPECT_EQ(saved["events"].size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(paths_.MACROS_DIR), fs::directory_iterator()),
              1);
}

TEST_F(MacroFilesTest, SaveFailureToWriteIsThrown) {
    AppPaths broken = paths_;
    broken.MACROS_DIR = paths_.USER_DATA_DIR / "not-a-folder";
    write_text_file(broken.MACROS_DIR, "a file where the folder belongs");
    set_app_paths(broken);
    set_events(fixture_events());
    EXPECT_THROW(save_macro("x"), std::system_error);
    set_app_paths(paths_);
}

TEST_F(MacroFilesTest, ListingShowsStoredNamesOfJsonFilesOnly) {
    set_events(fixture_events());
    ASSERT_TRUE(save_macro(""));
    ASSERT_TRUE(save_macro("one"));
    write_text_file(paths_.MACROS_DIR / "renamed.json", read_whole_file(macro_file("one")));
    write_text_file(paths_.MACROS_DIR / "notes.txt", "not a macro");
    write_text_file(paths_.MACROS_DIR / "upper.JSON", "not listed either");

    std::multiset<std::string> names;
    for (const Json& summary : list_macros()) {
        ASSERT_EQ(summary.size(), 3u);
        EXPECT_EQ(summary["created"], "2023-11-14T22:13:20.250000");
        EXPECT_EQ(summary["stats"]["event_count"], 4);
        names.insert(summary["name"].get<std::string>());
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"", "one", "one"}));
}

TEST_F(MacroFilesTest, ListingFailsWholeOnOneBadFile) {
    const std::string bad_files[] = {
        "{not json",
        R"({"name": "x", "stats": {}})",
        R"(["name", "created", "stats"])",
        // Nested too deep where the listing does not look.
        R"({"name": "x", "created": "", "stats": {}, "events": )" + std::string(200, '[') +
            std::string(200, ']') + "}",
        R"({"name": "x", "created": "", "stats": {}, "events": [1, 2,]})",
    };
    write_text_file(macro_file("good"), R"({"name": "good", "created": "", "stats": {}})");
    for (const std::string& bad : bad_files) {
        write_text_file(macro_file("bad"), bad);
        EXPECT_ANY_THROW(list_macros()) << bad;
    }
}

// Only regular files are read: a folder named like a macro is left out of the listing and
// fails a load the way an unreadable file does. (FIFOs and devices: the fault tests.)
TEST_F(MacroFilesTest, ListingLeavesOutAFolderAndLoadingItFails) {
    write_text_file(macro_file("good"), R"({"name": "good", "created": "", "stats": {}})");
    fs::create_directory(macro_file("folder"));
    const Json listing = list_macros();
    ASSERT_EQ(listing.size(), 1u) << listing;
    EXPECT_EQ(listing[0]["name"], "good");
    capture_console_stdout();
    EXPECT_FALSE(load_macro("folder"));
    EXPECT_NE(captured_console_stdout().find("❌ Error loading macro: cannot read "),
              std::string::npos);
}

// A macro deleted by another request while the folder is being listed is left out, not a
// failure of the listing: a link to a file that is gone stands for it here.
TEST_F(MacroFilesTest, ListingLeavesOutAFileGoneBeforeItIsRead) {
    write_text_file(macro_file("good"), R"({"name": "good", "created": "", "stats": {}})");
    std::error_code no_link;
    fs::create_symlink(paths_.MACROS_DIR / "deleted-meanwhile", macro_file("vanished"), no_link);
    if (no_link) GTEST_SKIP() << "this system makes no symbolic links to stand for the file";
    const Json listing = list_macros();
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0]["name"], "good");
}

double a_minute_from_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() + 60.0;
}

// File times tick coarsely (milliseconds): returns once a file written now gets a later
// status-change time than `file` has, so that the next change to `file` shows in its times.
void wait_for_file_clock_to_pass(const fs::path& file) {
    const auto changed_ns = [](const fs::path& path) {
        const auto reader = platform::FileReader::open_if_present(path);
        EXPECT_TRUE(reader.has_value()) << utf8_from_path(path);
        return reader ? reader->version().changed_ns : 0;
    };
    const std::int64_t before_ns = changed_ns(file);
    const fs::path probe = file.parent_path() / "clock-probe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::int64_t now_ns = 0;
    do {
        write_text_file(probe, "x");
        now_ns = changed_ns(probe);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file clock stands still";
    } while (now_ns <= before_ns);
    fs::remove(probe);
}

const char* const FIRST_TEXT = R"({"name": "first", "created": "then", "stats": {"n": 1}})";
const char* const SAME_SIZE_TEXT = R"({"name": "other", "created": "then", "stats": {"n": 2}})";

void replace_by_rename(const fs::path& file, fs::file_time_type modified) {
    const fs::path replacement = file.string() + ".new";
    write_text_file(replacement, SAME_SIZE_TEXT);
    fs::last_write_time(replacement, modified);
    fs::rename(replacement, file);
}

// Done to a macro file between two listings, with the second listing's answer.
struct HandChange {
    const char* how;
    void (*change)(const fs::path& file);
    std::optional<std::string> listed_name;  // nothing: left out of the listing
    bool listing_fails;
};

// The listing keeps summaries in memory; here it runs a minute after the files were
// written, so it keeps them, and every change made behind its back must still show.
TEST_F(MacroFilesTest, ListingSeesEveryChangeMadeBehindItsBack) {
    set_wall_clock_for_testing(a_minute_from_now);
    const HandChange changes[] = {
        {"left alone", [](const fs::path&) {}, "first", false},
        {"rewritten by hand",
         [](const fs::path& file) {
             write_text_file(file,
                             R"({"name": "changed by hand", "created": "", "stats": {"n": 2}})");
         },
         "changed by hand", false},
        {"replaced, same size, older modification time",
         [](const fs::path& file) {
             replace_by_rename(file, fs::last_write_time(file) - std::chrono::hours(1));
         },
         "other", false},
        {"replaced, same size, same modification time",
         [](const fs::path& file) { replace_by_rename(file, fs::last_write_time(file)); }, "other",
         false},
        {"rewritten in place, same size, same modification time",
         [](const fs::path& file) {
             const fs::file_time_type modified = fs::last_write_time(file);
             write_text_file(file, SAME_SIZE_TEXT);
             fs::last_write_time(file, modified);
         },
         "other", false},
        {"damaged", [](const fs::path& file) { write_text_file(file, R"({"name": "first",)"); },
         std::nullopt, true},
        // Only regular files are read: a folder is left out, as a deleted file is.
        {"replaced by a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         std::nullopt, false},
        {"deleted", [](const fs::path& file) { fs::remove(file); }, std::nullopt, false},
    };
    for (const HandChange& c : changes) {
        SCOPED_TRACE(c.how);
        fs::remove_all(paths_.MACROS_DIR);
        fs::create_directories(paths_.MACROS_DIR);
        const fs::path file = macro_file("m");
        write_text_file(file, FIRST_TEXT);
        const Json before = list_macros();
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(before[0], Json::parse(FIRST_TEXT));
        wait_for_file_clock_to_pass(file);

        c.change(file);
        if (c.listing_fails) {
            EXPECT_ANY_THROW(list_macros());
            continue;
        }
        const Json after = list_macros();
        if (!c.listed_name) {
            EXPECT_TRUE(after.empty()) << after.dump();
            continue;
        }
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0]["name"], *c.listed_name);
        EXPECT_EQ(after[0]["stats"]["n"], c.listed_name == "first" ? 1 : 2);
    }
}

TEST_F(MacroFilesTest, DeleteRemovesOnlyTheFile) {
    set_events(fixture_events());
    ASSERT_TRUE(save_macro("gone"));
    EXPECT_TRUE(delete_macro("gone"));
    EXPECT_FALSE(fs::exists(macro_file("gone")));
    EXPECT_EQ(current_events().size(), 4u);
    EXPECT_FALSE(delete_macro("gone"));
    EXPECT_FALSE(delete_macro(""));
    fs::create_directory(macro_file("folder"));
    EXPECT_THROW(delete_macro("folder"), std::system_error);
}

}  // namespace
}  // namespace kestrova
