// The HTTP API through a real client against the server running in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>

#include "control/http_server.h"
#include "engine/console.h"
#include "engine/pixel_source.h"
#include "engine/playback.h"
#include "engine/recorder.h"
#include "http_test_server.h"
#include "library/json_file.h"
#include "macro_test_support.h"
#include "platform/fake/fake_pointer_controller.h"
#include "platform/fake/fake_screen.h"
#include "platform/utf8_path.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace kestrova::testing;
using platform::fake::FakePointerController;

constexpr double FIXED_CLOCK_S = 1700000000.25;  // 2023-11-14T22:13:20.25 UTC
double fixed_clock() {
    return FIXED_CLOCK_S;
}

// Every pointer the playback worker asks for drives this one fake, so a test can see
// what a playback did after its worker has ended.
std::shared_ptr<FakePointerController> shared_pointer;
std::atomic<int> pointers_made{0};

class SharedFakePointer final : public platform::PointerController {
  public:
    platform::ScreenPoint position() override { return shared_pointer->position(); }
    void move_to(double x, double y) override { shared_pointer->move_to(x, y); }
    void press(platform::MouseButton button) override { shared_pointer->press(button); }
    void release(platform::MouseButton button) override { shared_pointer->release(button); }
};

struct Suite {
    AppPaths paths;
    std::unique_ptr<ScopedTimeZone> utc;
    std::unique_ptr<InProcessHttpServer> server;
    std::optional<int> baseline_threads;
    // Windows grants symbolic links only to some accounts, and Wine has none.
    bool symbolic_links = false;
    // Whether the suite's set-up worked; each test checks it, so a failed set-up fails them.
    bool ready = false;
};
Suite* suite = nullptr;

void set_state(const std::function<void(AppState&)>& change) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    change(state);
}

EventList parse_events(const char* text) {
    return Json::parse(text).get<EventList>();
}

const char* const TWO_EVENTS =
    R"([{"type":"move","x":3,"y":4,"timestamp":0.0},{"type":"move","x":3,"y":4,"timestamp":0.0}])";

fs::path macro_file(const std::string& name) {
    return suite->paths.MACROS_DIR / path_from_utf8(name + ".json");
}

class HttpApiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        suite = new Suite;
        suite->paths = make_temporary_app_paths("http");
        suite->utc = std::make_unique<ScopedTimeZone>("UTC0");
        fs::copy_file(fs::path(KESTROVA_SOURCE_DIR) / "templates" / "index.html",
                      suite->paths.BASE_DIR / "templates" / "index.html");
        write_text_file(suite->paths.BASE_DIR / "static" / "app.js", "console.log(1);");
        write_text_file(suite->paths.BASE_DIR / "secret.txt", "outside the static folder");
        std::error_code no_link;
        fs::create_symlink(suite->paths.BASE_DIR / "secret.txt",
                           suite->paths.BASE_DIR / "static" / "link.txt", no_link);
        suite->symbolic_links = !no_link;
        shared_pointer = std::make_shared<FakePointerController>();
        set_pointer_controller_factory([]() -> std::unique_ptr<platform::PointerController> {
            ++pointers_made;
            return std::make_unique<SharedFakePointer>();
        });
        // A 1280 x 720 screen, all dodger blue.
        set_pixel_reader_factory(
            [screen = std::make_shared<platform::fake::FakeScreen>(
                 1280, 720, platform::Rgb{30, 144, 255})] { return screen->reader(); });
        suite->server = std::make_unique<InProcessHttpServer>();
        // Checked without ending the set-up: a fatal failure here would only skip the tests.
        EXPECT_GT(suite->server->port(), 0);
        // The first answer means the pool threads exist; count them in the baseline.
        const bool answered =
            suite->server->port() > 0 && suite->server->client()->get("/api/status");
        EXPECT_TRUE(answered);
        // The console's writer thread, once started, lasts as long as the process.
        flush_console_lines(std::chrono::seconds(1));
        suite->baseline_threads = thread_count();
        suite->ready = answered;
    }
    static void TearDownTestSuite() {
        suite->server.reset();
        set_pixel_reader_factory(nullptr);
        fs::remove_all(suite->paths.BASE_DIR.parent_path());
        delete suite;
        suite = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(suite->ready) << "the suite's set-up failed: see its first failure";
        reset_app_state();
        for (const auto& entry : fs::directory_iterator(suite->paths.MACROS_DIR))
            fs::remove_all(entry.path());
        fs::remove(suite->paths.KEYBINDS_FILE);
        fs::remove(suite->paths.USER_DATA_DIR / "outside.json");
    }
    void TearDown() override {
        // A playback worker started by a request must be gone before the next test.
        stop_playback();
        EXPECT_TRUE(wait_for_thread_count(suite->baseline_threads, std::chrono::seconds(30)));
        set_wall_clock_for_testing(nullptr);
        reset_app_state();
    }
};

// One request and what must hold afterwards.
struct RouteCase {
    std::string name;
    std::string method;
    std::string path;
    // Sent as application/json; "{version}" stands for the events version when it is sent.
    std::optional<std::string> body = std::nullopt;
    int status = 200;
    Json answer_has = nullptr;  // members (recursively) of the JSON answer
    Json state_has = nullptr;   // members of the status record afterwards
    std::function<void()> arrange = {};
    std::function<void(const HttpResponse&)> check = {};
    HttpHeaders headers = {};  // "{port}" stands for the server's port
    bool through_a_symbolic_link = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

void expect_has(const Json& actual, const Json& expected, const std::string& where) {
    if (!expected.is_object()) {
        EXPECT_EQ(actual, expected) << where;
        return;
    }
    ASSERT_TRUE(actual.is_object()) << where << ": " << actual.dump();
    for (const auto& [key, value] : expected.items()) {
        ASSERT_TRUE(actual.contains(key)) << where << " lacks " << key << ": " << actual.dump();
        expect_has(actual[key], value, where + "." + key);
    }
}

std::string with_port(std::string text) {
    const std::string placeholder = "{port}";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder))
        text.replace(at, placeholder.size(), std::to_string(suite->server->port()));
    return text;
}

std::string with_version(std::string text) {
    const std::string placeholder = "{version}";
    if (const auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), std::to_string(current_events_version()));
    return text;
}

HttpResult send(const RouteCase& c) {
    HttpHeaders headers;
    for (const auto& [name, value] : c.headers) headers.emplace_back(name, with_port(value));
    if (c.body) headers.emplace_back("Content-Type", "application/json");
    return suite->server->client()->send(c.method, c.path, with_version(c.body.value_or("")),
                                         headers);
}

class HttpRoutes : public HttpApiTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(HttpRoutes, AnswerAsSpecified) {
    const RouteCase& c = GetParam();
    if (c.through_a_symbolic_link && !suite->symbolic_links)
        GTEST_SKIP() << "this system makes no symbolic links, so none can lead outside";
    if (c.arrange) c.arrange();
    const HttpResult result = send(c);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, c.status) << result->body;
    if (!c.answer_has.is_null()) {
        const Json answer = Json::parse(result->body, nullptr, false);
        expect_has(answer, c.answer_has, "answer");
    }
    if (!c.state_has.is_null()) expect_has(get_status(), c.state_has, "status");
    if (c.check) c.check(*result);
}

void arrange_events() {
    set_events(parse_events(TWO_EVENTS));
}

void arrange_macro_file(const std::string& name, const std::string& text) {
    write_text_file(macro_file(name), text);
}

auto body_contains(std::string text) {
    return [text](const HttpResponse& res) {
        EXPECT_NE(res.body.find(text), std::string::npos) << text << " not in " << res.body;
    };
}
auto body_lacks(std::string text) {
    return [text](const HttpResponse& res) {
        EXPECT_EQ(res.body.find(text), std::string::npos) << text << " in " << res.body;
    };
}
auto header_is(std::string name, std::string value) {
    return [name, value](const HttpResponse& res) { EXPECT_EQ(res.header(name), value); };
}

std::string json_object_of_size(size_t bytes) {
    const std::string head = R"({"pad":")";
    const std::string tail = R"("})";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// A valid {"version": ..., "events": [...]} body of at least `bytes` bytes: moves 10 ms apart.
std::string events_body_of_size(size_t bytes) {
    std::string body = R"({"version":{version},"events":[)";
    for (int i = 0; body.size() < bytes; ++i) {
        if (i > 0) body += ',';
        body += R"({"type":"move","x":)" + std::to_string(i % 1920) + R"(,"y":5,"timestamp":)" +
                std::to_string(i) + "e-2}";
    }
    return body + "]}";
}

std::vector<RouteCase> route_cases() {
    return {
        // Status and recording.
        {.name = "status_fields_in_order",
         .method = "GET",
         .path = "/api/status",
         .check =
             [](const HttpResponse& res) {
                 EXPECT_EQ(res.body,
                           R"({"recording":false,"playing":false,"has_recording":false,)"
                           R"("event_count":0,"clicks":0,"movements":0,"duration":0,)"
                           R"("loop_enabled":false,"loop_count":0,)"
                           R"("movement_offset_percent":0.0,"click_offset_percent":0.0,)"
                           R"("speed_variance_percent":0.0,"pause_frequency_percent":0.0,)"
                           R"("overshoot_intensity":0.0,"overshoot_frequency":0.0,)"
                           R"("jitter_intensity":0.0,"playback_speed_percent":100.0,)"
                           R"("random_movement_intensity":0.0,"repeat_times":0,)"
                           R"("recorded_screen":null,"current_screen":null,)"
                           R"("events_version":)" +
                               std::to_string(current_events_version()) +
                               R"(,"color_waits":0,"waiting":null,"playback_serial":0,)"
                               R"("last_playback":null,"last_playback_serial":0,"input":"none"})");
                 EXPECT_EQ(res.header("Content-Type"), "application/json");
             }},
        {.name = "head_of_status_has_its_headers_and_no_body",
         .method = "HEAD",
         .path = "/api/status",
         .check =
             [](const HttpResponse& res) {
                 EXPECT_EQ(res.body, "");
                 EXPECT_EQ(res.header("Content-Type"), "application/json");
                 EXPECT_EQ(res.header("Content-Length"),
                           std::to_string(get_status().dump().size()));
             }},
        {.name = "record_start_replaces_the_macro",
         .method = "POST",
         .path = "/api/record",
         .body = R"({"action":"start"})",
         .answer_has = {{"recording", true}, {"event_count", 0}},
         .arrange = arrange_events},
        {.name = "record_toggle_ends_a_running_recording",
         .method = "POST",
         .path = "/api/record",
         .body = R"({"action":"toggle"})",
         .answer_has = {{"recording", false}, {"event_count", 1}, {"movements", 1}},
         .arrange =
             [] {
                 start_recording();
                 on_move(10, 20);
             }},
        {.name = "record_stop",
         .method = "POST",
         .path = "/api/record",
         .body = R"({"action":"stop"})",
         .answer_has = {{"recording", false}},
         .arrange = start_recording},
        // From a running recording with one event: "stop", "toggle" or "start" would all
        // show in the answer.
        {.name = "record_unknown_action_changes_nothing",
         .method = "POST",
         .path = "/api/record",
         .body = R"({"action":"pause"})",
         .answer_has = {{"recording", true}, {"event_count", 1}},
         .arrange =
             [] {
                 start_recording();
                 on_move(10, 20);
             }},
        {.name = "record_without_body_changes_nothing",
         .method = "POST",
         .path = "/api/record",
         .answer_has = {{"recording", false}}},

        // Play, stop, clear.
        {.name = "play_with_empty_macro_answers_not_playing",
         .method = "POST",
         .path = "/api/play",
         .answer_has = {{"playing", false}, {"has_recording", false}}},
        {.name = "play_while_playing_answers_playing",
         .method = "POST",
         .path = "/api/play",
         .answer_has = {{"playing", true}, {"event_count", 2}},
         .arrange =
             [] {
                 arrange_events();
                 set_state([](AppState& s) { s.playing = true; });
             }},
        {.name = "stop_clears_playing_and_requests_the_stop",
         .method = "POST",
         .path = "/api/stop",
         .answer_has = {{"playing", false}},
         .arrange = [] { set_state([](AppState& s) { s.playing = true; }); },
         .check =
             [](const HttpResponse&) {
                 set_state([](AppState& s) { EXPECT_TRUE(s.stop_playback); });
             }},
        {.name = "clear_when_idle_empties_the_macro",
         .method = "POST",
         .path = "/api/clear",
         .answer_has = {{"has_recording", false}, {"event_count", 0}},
         .arrange = arrange_events},
        {.name = "clear_during_recording_changes_nothing",
         .method = "POST",
         .path = "/api/clear",
         .answer_has = {{"recording", true}, {"event_count", 2}},
         .arrange =
             [] {
                 arrange_events();
                 set_state([](AppState& s) { s.recording = true; });
             }},
        {.name = "clear_during_playback_changes_nothing",
         .method = "POST",
         .path = "/api/clear",
         .answer_has = {{"playing", true}, {"event_count", 2}},
         .arrange =
             [] {
                 arrange_events();
                 set_state([](AppState& s) { s.playing = true; });
             }},

        // Save.
        {.name = "save_under_the_given_name",
         .method = "POST",
         .path = "/api/save",
         .body = R"({"name":"first"})",
         .answer_has = {{"success", true}, {"name", "first"}},
         .arrange = arrange_events,
         .check = [](const HttpResponse&) { EXPECT_TRUE(fs::exists(macro_file("first"))); }},
        {.name = "save_without_name_uses_the_local_date_and_time",
         .method = "POST",
         .path = "/api/save",
         .body = "{}",
         .answer_has = {{"success", true}, {"name", "macro_20231114_221320"}},
         .arrange =
             [] {
                 arrange_events();
                 set_wall_clock_for_testing(fixed_clock);
             },
         .check =
             [](const HttpResponse&) {
                 EXPECT_TRUE(fs::exists(macro_file("macro_20231114_221320")));
             }},
        {.name = "save_with_empty_name_writes_dot_json",
         .method = "POST",
         .path = "/api/save",
         .body = R"({"name":""})",
         .answer_has = {{"success", true}, {"name", ""}},
         .arrange = arrange_events,
         .check = [](const HttpResponse&) { EXPECT_TRUE(fs::exists(macro_file(""))); }},
        {.name = "save_of_empty_macro_fails",
         .method = "POST",
         .path = "/api/save",
         .body = R"({"name":"nothing"})",
         .answer_has = {{"success", false}, {"name", "nothing"}},
         .check = [](const HttpResponse&) { EXPECT_FALSE(fs::exists(macro_file("nothing"))); }},
        {.name = "save_name_not_text_is_refused",
         .method = "POST",
         .path = "/api/save",
         .body = R"({"name":5})",
         .status = 400,
         .answer_has = {{"success", false}},
         .arrange = arrange_events,
         .check = [](const HttpResponse&) { EXPECT_TRUE(fs::is_empty(suite->paths.MACROS_DIR)); }},
        {.name = "save_traversal_name_writes_nothing",
         .method = "POST",
         .path = "/api/save",
         .body = R"({"name":"../outside"})",
         .answer_has = {{"success", false}, {"error", "Macro name must not contain \"/\""}},
         .arrange = arrange_events,
         .check =
             [](const HttpResponse&) {
                 EXPECT_FALSE(fs::exists(suite->paths.USER_DATA_DIR / "outside.json"));
             }},
        {.name = "save_the_file_system_rejects_fails_the_request",
         .method = "POST",
         .path = "/api/save",
         .body = R"({"name":"folder"})",
         .status = 500,
         .arrange =
             [] {
                 arrange_events();
                 fs::create_directory(macro_file("folder"));
             },
         .check = body_contains("500 Internal Server Error")},
        {.name = "save_under_a_name_too_long_for_a_file_is_refused",
         .method = "POST",
         .path = "/api/save",
         .body = R"({"name":")" + std::string(300, 'n') + R"("})",
         .answer_has = {{"success", false},
                        {"error", "Macro name is too long for a file name on this system"}},
         .arrange = arrange_events,
         .check = [](const HttpResponse&) { EXPECT_TRUE(fs::is_empty(suite->paths.MACROS_DIR)); }},
        {.name = "save_under_a_name_with_a_control_character_is_refused",
         .method = "POST",
         .path = "/api/save",
         .body = R"({"name":"tab\there"})",
         .answer_has = {{"success", false},
                        {"error", "Macro name must not contain control characters"}},
         .arrange = arrange_events,
         .check = [](const HttpResponse&) { EXPECT_TRUE(fs::is_empty(suite->paths.MACROS_DIR)); }},

        // Load.
        {.name = "load_without_name",
         .method = "POST",
         .path = "/api/load",
         .body = "{}",
         .status = 400,
         .answer_has = {{"success", false}, {"error", "No macro name provided"}}},
        {.name = "load_with_empty_name",
         .method = "POST",
         .path = "/api/load",
         .body = R"({"name":""})",
         .status = 400,
         .answer_has = {{"success", false}, {"error", "No macro name provided"}}},
        {.name = "load_of_missing_file",
         .method = "POST",
         .path = "/api/load",
         .body = R"({"name":"missing"})",
         .status = 404,
         .answer_has = {{"success", false}, {"error", "Failed to load macro file"}}},
        {.name = "load_of_file_without_events",
         .method = "POST",
         .path = "/api/load",
         .body = R"({"name":"odd"})",
         .status = 404,
         .answer_has = {{"success", false}, {"error", "Failed to load macro file"}},
         .arrange = [] { arrange_macro_file("odd", R"({"stats": {}})"); }},
        {.name = "load_replaces_events_and_settings",
         .method = "POST",
         .path = "/api/load",
         .body = R"({"name":"good"})",
         .answer_has =
             {{"success", true},
              {"status",
               {{"event_count", 2}, {"jitter_intensity", 7}, {"playback_speed_percent", 100.0}}}},
         .arrange =
             [] {
                 set_state([](AppState& s) { s.settings.playback_speed_percent = 200; });
                 arrange_macro_file("good",
                                    std::string(R"({"events": )") + TWO_EVENTS +
                                        R"(, "humanization_settings": {"jitter_intensity": 7}})");
             }},
        {.name = "load_name_not_text_is_refused",
         .method = "POST",
         .path = "/api/load",
         .body = R"({"name":null})",
         .status = 400,
         .answer_has = {{"success", false}}},
        {.name = "load_traversal_name_finds_nothing",
         .method = "POST",
         .path = "/api/load",
         .body = R"({"name":"../outside"})",
         .status = 404,
         .state_has = {{"event_count", 0}},
         .arrange =
             [] {
                 write_text_file(suite->paths.USER_DATA_DIR / "outside.json",
                                 std::string(R"({"events": )") + TWO_EVENTS + "}");
             }},

        // Listing.
        {.name = "macros_of_empty_folder",
         .method = "GET",
         .path = "/api/macros",
         .check = [](const HttpResponse& res) { EXPECT_EQ(res.body, "[]"); }},
        {.name = "macros_lists_summaries",
         .method = "GET",
         .path = "/api/macros",
         .arrange =
             [] {
                 arrange_macro_file(
                     "one",
                     R"({"name": "one", "created": "c", "stats": {"clicks": 1}, "events": []})");
             },
         .check =
             [](const HttpResponse& res) {
                 EXPECT_EQ(res.body, R"([{"name":"one","created":"c","stats":{"clicks":1}}])");
             }},
        {.name = "macros_with_a_broken_file_fails",
         .method = "GET",
         .path = "/api/macros",
         .status = 500,
         .arrange =
             [] {
                 arrange_macro_file("one", R"({"name": "one", "created": "c", "stats": {}})");
                 arrange_macro_file("broken", "{");
             }},

        // Loop.
        {.name = "loop_with_empty_object_toggles",
         .method = "POST",
         .path = "/api/loop",
         .body = "{}",
         .answer_has = {{"loop_enabled", true}, {"status", {{"loop_enabled", true}}}}},
        {.name = "loop_without_body_toggles",
         .method = "POST",
         .path = "/api/loop",
         .answer_has = {{"loop_enabled", true}}},
        {.name = "loop_disable",
         .method = "POST",
         .path = "/api/loop",
         .body = R"({"action":"disable"})",
         .answer_has = {{"loop_enabled", false}},
         .arrange = [] { set_state([](AppState& s) { s.loop_enabled = true; }); }},
        {.name = "loop_enable",
         .method = "POST",
         .path = "/api/loop",
         .body = R"({"action":"enable"})",
         .answer_has = {{"loop_enabled", true}}},
        {.name = "loop_unknown_action_changes_nothing",
         .method = "POST",
         .path = "/api/loop",
         .body = R"({"action":"sideways"})",
         .answer_has = {{"loop_enabled", true}},
         .arrange = [] { set_state([](AppState& s) { s.loop_enabled = true; }); }},

        // Delete.
        {.name = "delete_removes_the_file_only",
         .method = "POST",
         .path = "/api/delete",
         .body = R"({"name":"old"})",
         .answer_has = {{"success", true}},
         .state_has = {{"event_count", 2}},
         .arrange =
             [] {
                 arrange_events();
                 arrange_macro_file("old", "{}");
             },
         .check = [](const HttpResponse&) { EXPECT_FALSE(fs::exists(macro_file("old"))); }},
        {.name = "delete_of_missing_file",
         .method = "POST",
         .path = "/api/delete",
         .body = R"({"name":"missing"})",
         .answer_has = {{"success", false}}},
        {.name = "delete_without_name",
         .method = "POST",
         .path = "/api/delete",
         .body = "{}",
         .answer_has = {{"success", false}}},
        {.name = "delete_name_not_text_is_refused",
         .method = "POST",
         .path = "/api/delete",
         .body = R"({"name":["old"]})",
         .status = 400,
         .answer_has = {{"success", false}}},
        {.name = "delete_traversal_name_removes_nothing",
         .method = "POST",
         .path = "/api/delete",
         .body = R"({"name":"../outside"})",
         .answer_has = {{"success", false}},
         .arrange = [] { write_text_file(suite->paths.USER_DATA_DIR / "outside.json", "{}"); },
         .check =
             [](const HttpResponse&) {
                 EXPECT_TRUE(fs::exists(suite->paths.USER_DATA_DIR / "outside.json"));
             }},

        // Settings.
        {.name = "settings_are_clamped_and_read_from_text",
         .method = "POST",
         .path = "/api/settings",
         .body =
             R"({"movement_offset":150,"click_offset":-3,"playback_speed":"250","jitter_intensity":" 12.5 "})",
         .answer_has = {{"success", true},
                        {"status",
                         {{"movement_offset_percent", 100.0},
                          {"click_offset_percent", 0.0},
                          {"playback_speed_percent", 250.0},
                          {"jitter_intensity", 12.5}}}}},
        {.name = "settings_speed_below_range_stores_its_end",
         .method = "POST",
         .path = "/api/settings",
         .body = R"({"playback_speed":5})",
         .answer_has = {{"status", {{"playback_speed_percent", 10.0}}}}},
        {.name = "settings_fail_at_a_non_number_in_table_order",
         .method = "POST",
         .path = "/api/settings",
         .body = R"({"speed_variance":20,"click_offset":"abc","movement_offset":50})",
         .status = 500,
         .state_has = {{"movement_offset_percent", 50.0},
                       {"click_offset_percent", 0.0},
                       {"speed_variance_percent", 0.0}}},
        {.name = "settings_boolean_is_no_number",
         .method = "POST",
         .path = "/api/settings",
         .body = R"({"jitter_intensity":true})",
         .status = 500,
         .state_has = {{"jitter_intensity", 0.0}}},
        {.name = "settings_ignore_other_keys",
         .method = "POST",
         .path = "/api/settings",
         .body = R"({"movement_offset_percent":50})",
         .answer_has = {{"success", true}, {"status", {{"movement_offset_percent", 0.0}}}}},
        {.name = "offset_is_the_settings_request",
         .method = "POST",
         .path = "/api/offset",
         .body = R"({"click_offset":40})",
         .answer_has = {{"success", true}, {"status", {{"click_offset_percent", 40.0}}}}},

        // Bindings.
        {.name = "keybind_map_by_default",
         .method = "GET",
         .path = "/api/keybind",
         .check =
             [](const HttpResponse& res) {
                 EXPECT_EQ(res.body, R"({"record_key":"F2","playback_key":"F3","mark_key":"F4"})");
             }},
        {.name = "keybind_map_as_loaded",
         .method = "GET",
         .path = "/api/keybind",
         .arrange = [] { set_state([](AppState& s) {
                             s.keybinds = {{"record_key", "F6"}};
                         }); },
         .check = [](const HttpResponse& res) { EXPECT_EQ(res.body, R"({"record_key":"F6"})"); }},
        {.name = "keybind_set_in_upper_case_and_saved",
         .method = "POST",
         .path = "/api/keybind",
         .body = R"({"type":"playback","key":"f7"})",
         .answer_has = {{"success", true},
                        {"keybinds", {{"record_key", "F2"}, {"playback_key", "F7"}}}},
         .check =
             [](const HttpResponse&) {
                 EXPECT_EQ(read_whole_file(suite->paths.KEYBINDS_FILE),
                           "{\n  \"record_key\": \"F2\",\n  \"playback_key\": \"F7\",\n"
                           "  \"mark_key\": \"F4\"\n}");
             }},
        {.name = "keybind_mark_key_is_stored_beside_the_others",
         .method = "POST",
         .path = "/api/keybind",
         .body = R"({"type":"mark","key":"f8"})",
         .answer_has = {{"success", true},
                        {"keybinds",
                         {{"record_key", "F2"}, {"playback_key", "F3"}, {"mark_key", "F8"}}}},
         .check =
             [](const HttpResponse&) {
                 EXPECT_EQ(read_whole_file(suite->paths.KEYBINDS_FILE),
                           "{\n  \"record_key\": \"F2\",\n  \"playback_key\": \"F3\",\n"
                           "  \"mark_key\": \"F8\"\n}");
             }},
        {.name = "keybind_invalid_type_changes_nothing",
         .method = "POST",
         .path = "/api/keybind",
         .body = R"({"type":"stop","key":"x"})",
         .answer_has = {{"success", false}, {"error", "Invalid type"}},
         .check =
             [](const HttpResponse&) { EXPECT_FALSE(fs::exists(suite->paths.KEYBINDS_FILE)); }},

        // The screen's pixels (the suite's screen is 1280 x 720, all #1E90FF).
        {.name = "pixel_names_the_colour_at_the_point",
         .method = "GET",
         .path = "/api/pixel?x=1279&y=0",
         .check =
             [](const HttpResponse& res) {
                 EXPECT_EQ(res.body, R"({"x":1279,"y":0,"color":"#1E90FF"})");
             }},
        {.name = "pixel_outside_the_screen",
         .method = "GET",
         .path = "/api/pixel?y=720&x=5",
         .status = 400,
         .answer_has = {{"success", false}, {"error", "(5, 720) lies outside the screen"}}},
        {.name = "pixel_left_of_the_screen",
         .method = "GET",
         .path = "/api/pixel?x=-1&y=5",
         .status = 400,
         .answer_has = {{"success", false}, {"error", "(-1, 5) lies outside the screen"}}},
        {.name = "pixel_without_a_whole_number",
         .method = "GET",
         .path = "/api/pixel?x=1.5&y=5",
         .status = 400,
         .answer_has = {{"success", false},
                        {"error", "x and y must be whole numbers: /api/pixel?x=640&y=360"}}},
        {.name = "pixel_without_a_point", .method = "GET", .path = "/api/pixel", .status = 400},
        {.name = "pixel_is_read_only",
         .method = "POST",
         .path = "/api/pixel?x=1&y=1",
         .status = 405},

        // The page and its files.
        {.name = "page_renders_the_four_values",
         .method = "GET",
         .path = "/",
         .arrange =
             [] {
                 set_state([](AppState& s) {
                     s.update_available = true;
                     s.latest_version = "2.0.0";
                     s.download_url = "https://example.invalid/get";
                 });
             },
         .check =
             [](const HttpResponse& res) {
                 body_contains("Version 1.1.1")(res);
                 body_contains("data-update-available=\"true\"")(res);
                 body_contains("2.0.0")(res);
                 body_contains("https:&#x2F;&#x2F;example.invalid&#x2F;get")(res);
             }},
        {.name = "page_offers_no_download_without_update",
         .method = "GET",
         .path = "/",
         .arrange =
             [] { set_state([](AppState& s) { s.download_url = "https://example.invalid/"; }); },
         .check = body_lacks("example.invalid")},
        {.name = "page_escapes_markup_in_values",
         .method = "GET",
         .path = "/",
         .arrange =
             [] {
                 set_state([](AppState& s) {
                     s.update_available = true;
                     s.latest_version = "<script>alert(1)</script>";
                     s.download_url = "https://x.invalid/\"><script>";
                 });
             },
         .check =
             [](const HttpResponse& res) {
                 body_lacks("<script>")(res);
                 body_contains("&lt;script&gt;alert(1)&lt;&#x2F;script&gt;")(res);
             }},
        {.name = "page_never_links_a_script_address",
         .method = "GET",
         .path = "/",
         .arrange =
             [] {
                 set_state([](AppState& s) {
                     s.update_available = true;
                     s.download_url = "javascript:alert(1)";
                 });
             },
         .check = body_lacks("javascript")},
        {.name = "static_file_is_served",
         .method = "GET",
         .path = "/static/app.js",
         .check =
             [](const HttpResponse& res) {
                 EXPECT_EQ(res.body, "console.log(1);");
                 EXPECT_EQ(res.header("Content-Type"), "text/javascript; charset=utf-8");
             }},
        {.name = "static_parent_segment_is_not_served",
         .method = "GET",
         .path = "/static/../secret.txt",
         .status = 404,
         .check = body_lacks("outside")},
        {.name = "static_encoded_parent_segment_is_not_served",
         .method = "GET",
         .path = "/static/%2e%2e/secret.txt",
         .status = 404,
         .check = body_lacks("outside")},
        {.name = "static_link_leading_outside_is_not_served",
         .method = "GET",
         .path = "/static/link.txt",
         .status = 404,
         .check = body_lacks("outside"),
         .through_a_symbolic_link = true},
        {.name = "static_missing_file", .method = "GET", .path = "/static/none.css", .status = 404},

        // Paths and methods.
        {.name = "unknown_path", .method = "GET", .path = "/api/nothing", .status = 404},
        {.name = "unknown_path_for_post",
         .method = "POST",
         .path = "/api/status/",
         .body = "{}",
         .status = 404},
        {.name = "get_of_a_post_route",
         .method = "GET",
         .path = "/api/play",
         .status = 405,
         .state_has = {{"playing", false}},
         .arrange = arrange_events,
         .check = header_is("Allow", "POST")},
        {.name = "post_of_a_get_route",
         .method = "POST",
         .path = "/api/status",
         .body = "{}",
         .status = 405,
         .check = header_is("Allow", "GET, HEAD")},
        {.name = "put_of_the_bindings",
         .method = "PUT",
         .path = "/api/keybind",
         .body = "{}",
         .status = 405,
         .check = header_is("Allow", "GET, HEAD, POST")},
        {.name = "delete_method_of_the_page", .method = "DELETE", .path = "/", .status = 405},

        // Refusals that keep other web sites and other names away.
        {.name = "foreign_host_is_refused",
         .method = "GET",
         .path = "/api/status",
         .status = 403,
         .headers = {{"Host", "evil.example:{port}"}}},
        {.name = "own_name_on_another_port_is_refused",
         .method = "GET",
         .path = "/",
         .status = 403,
         .headers = {{"Host", "localhost:1"}}},
        {.name = "own_names_are_served",
         .method = "GET",
         .path = "/api/status",
         .headers = {{"Host", "LocalHost:{port}"}}},
        {.name = "ipv6_loopback_name_is_served",
         .method = "GET",
         .path = "/api/status",
         .headers = {{"Host", "[::1]:{port}"}}},
        {.name = "foreign_origin_cannot_change_state",
         .method = "POST",
         .path = "/api/loop",
         .body = "{}",
         .status = 403,
         .state_has = {{"loop_enabled", false}},
         .headers = {{"Origin", "http://evil.example"}}},
        {.name = "opaque_origin_cannot_change_state",
         .method = "POST",
         .path = "/api/play",
         .status = 403,
         .arrange = arrange_events,
         .headers = {{"Origin", "null"}}},
        {.name = "own_origin_changes_state",
         .method = "POST",
         .path = "/api/loop",
         .body = "{}",
         .state_has = {{"loop_enabled", true}},
         .headers = {{"Origin", "http://localhost:{port}"}}},
        {.name = "foreign_origin_may_read",
         .method = "GET",
         .path = "/api/status",
         .headers = {{"Origin", "http://evil.example"}}},
        {.name = "body_that_is_not_json_changes_nothing",
         .method = "POST",
         .path = "/api/loop",
         .body = "action=toggle",
         .status = 400,
         .state_has = {{"loop_enabled", false}}},
        {.name = "body_that_is_a_list_changes_nothing",
         .method = "POST",
         .path = "/api/settings",
         .body = R"([{"movement_offset":50}])",
         .status = 400,
         .state_has = {{"movement_offset_percent", 0.0}}},
        {.name = "body_of_the_largest_size_is_read",
         .method = "POST",
         .path = "/api/loop",
         .body = json_object_of_size(MAX_REQUEST_BODY_BYTES),
         .state_has = {{"loop_enabled", true}}},
        {.name = "body_over_the_largest_size_is_refused",
         .method = "POST",
         .path = "/api/loop",
         .body = json_object_of_size(MAX_REQUEST_BODY_BYTES + 1),
         .status = 413,
         .state_has = {{"loop_enabled", false}}},

        // The macro's events as a whole.
        {.name = "events_are_answered_as_held",
         .method = "GET",
         .path = "/api/events",
         .arrange = arrange_events,
         .check =
             [](const HttpResponse& res) {
                 EXPECT_EQ(res.body, R"({"success":true,"version":)" +
                                         std::to_string(current_events_version()) +
                                         R"(,"events":)" + TWO_EVENTS + "}");
             }},
        {.name = "events_of_an_empty_macro",
         .method = "GET",
         .path = "/api/events",
         .check = body_contains(R"(,"events":[]})")},
        {.name = "events_replace_the_macro_and_the_status_counts_them",
         .method = "POST",
         .path = "/api/events",
         .body = R"({"version":{version},"events":[{"type":"move","x":1,"y":2,"timestamp":0.25}]})",
         .answer_has = {{"success", true}, {"status", {{"event_count", 1}, {"movements", 1}}}},
         .state_has = {{"event_count", 1}, {"movements", 1}, {"clicks", 0}, {"duration", 0.25}},
         .arrange = arrange_events},
        {.name = "events_may_be_emptied",
         .method = "POST",
         .path = "/api/events",
         .body = R"({"version":{version},"events":[]})",
         .state_has = {{"event_count", 0}, {"has_recording", false}},
         .arrange = arrange_events},
        {.name = "events_are_not_replaced_during_a_recording",
         .method = "POST",
         .path = "/api/events",
         .body = R"({"version":{version},"events":[{"type":"move","x":1,"y":2,"timestamp":0.25}]})",
         .status = 409,
         .answer_has = {{"success", false},
                        {"error", "Stop the recording before changing its events"}},
         .state_has = {{"recording", true}, {"event_count", 1}, {"movements", 1}},
         .arrange =
             [] {
                 start_recording();
                 on_move(10, 20);
             },
         .check = [](const HttpResponse&) { EXPECT_EQ(current_events()[0]["x"], 10); }},
        {.name = "events_are_not_replaced_during_a_playback",
         .method = "POST",
         .path = "/api/events",
         .body = R"({"version":{version},"events":[]})",
         .status = 409,
         .answer_has = {{"success", false},
                        {"error", "Stop the playback before changing the events"}},
         .state_has = {{"event_count", 2}},
         .arrange =
             [] {
                 arrange_events();
                 set_state([](AppState& s) { s.playing = true; });
             }},
        {.name = "events_over_the_common_body_limit_are_read",
         .method = "POST",
         .path = "/api/events",
         .body = events_body_of_size(MAX_REQUEST_BODY_BYTES + 1),
         .state_has = {{"has_recording", true}}},
        {.name = "events_from_a_foreign_origin_are_refused",
         .method = "POST",
         .path = "/api/events",
         .body = R"({"version":{version},"events":[]})",
         .status = 403,
         .state_has = {{"event_count", 2}},
         .arrange = arrange_events,
         .headers = {{"Origin", "http://evil.example"}}},
        {.name = "events_body_that_is_not_an_object_changes_nothing",
         .method = "POST",
         .path = "/api/events",
         .body = R"([{"type":"move","x":1,"y":2,"timestamp":0.25}])",
         .status = 400,
         .state_has = {{"event_count", 2}},
         .arrange = arrange_events},
        {.name = "events_without_the_version_read_are_refused",
         .method = "POST",
         .path = "/api/events",
         .body = R"({"events":[]})",
         .status = 400,
         .answer_has = {{"success", false},
                        {"error",
                         R"(No "version" provided: send the one GET /api/events answered)"}},
         .state_has = {{"event_count", 2}},
         .arrange = arrange_events},
        {.name = "events_with_a_version_that_is_no_number_are_refused",
         .method = "POST",
         .path = "/api/events",
         .body = R"({"version":"{version}","events":[]})",
         .status = 400,
         .answer_has = {{"success", false},
                        {"error", R"("version" must be the number GET /api/events answered)"}},
         .state_has = {{"event_count", 2}},
         .arrange = arrange_events},
        {.name = "events_may_turn_the_wheel_a_thousand_notches",
         .method = "POST",
         .path = "/api/events",
         .body = R"({"version":{version},"events":[)"
                 R"({"type":"scroll","x":1,"y":2,"dx":-1000,"dy":1000,"timestamp":0}]})",
         .state_has = {{"event_count", 1}}},
        // Only this route reads more than the common limit, and only for POST.
        {.name = "events_read_takes_no_large_body",
         .method = "GET",
         .path = "/api/events",
         .body = json_object_of_size(MAX_REQUEST_BODY_BYTES + 1),
         .status = 413},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, HttpRoutes, ::testing::ValuesIn(route_cases()),
                         [](const auto& test) { return test.param.name; });

struct FramingCase {
    const char* path;
    bool never_framed;  // the page and its files refuse every frame
};

// No answer is read as another type than it declares; the page and its files are shown
// inside no other site's frame.
TEST_F(HttpApiTest, AnswersCarryTheirFramingHeaders) {
    const FramingCase cases[] = {
        {"/", true}, {"/static/app.js", true}, {"/api/status", false}, {"/api/nothing", false}};
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = suite->server->client()->get(c.path);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer->header("X-Frame-Options"), c.never_framed ? "DENY" : "");
        EXPECT_EQ(answer->header("Content-Security-Policy"),
                  c.never_framed ? "frame-ancestors 'none'" : "");
    }
}

// A list POST /api/events refuses, with the error it names.
struct BadEventList {
    std::string name;
    std::string events;  // the "events" member's JSON text
    std::string error;
};

void PrintTo(const BadEventList& c, std::ostream* out) {
    *out << c.name;
}

std::vector<BadEventList> bad_event_lists() {
    const std::string move = R"({"type":"move","x":1,"y":2,"timestamp":0})";
    const auto click = [](const char* type, const char* button, double at) {
        return std::string(R"({"type":")") + type + R"(","x":1,"y":2,"button":")" + button +
               R"(","timestamp":)" + std::to_string(at) + "}";
    };
    // `fields`: every field of a wait_color but its type, point and timestamp.
    const auto color_wait = [](const char* fields) {
        return std::string(R"([{"type":"wait_color","x":1,"y":2,)") + fields +
               R"(,"timestamp":0}])";
    };
    // `key_json` is the key's JSON text.
    const auto key = [](const char* type, const char* key_json, double at) {
        return std::string(R"({"type":")") + type + R"(","x":1,"y":2,"key":)" + key_json +
               R"(,"timestamp":)" + std::to_string(at) + "}";
    };
    return {
        {"not_a_list", R"({"type":"move"})", R"("events" must be a list)"},
        {"event_not_an_object", "[" + move + ",[1,2]]", "event 1: not an object"},
        {"no_type", R"([{"x":1,"y":2,"timestamp":0}])", R"(event 0: no "type")"},
        {"type_not_text", R"([{"type":1,"x":1,"y":2,"timestamp":0}])",
         R"(event 0: "type" must be text)"},
        {"unknown_type", R"([{"type":"drag","x":1,"y":2,"timestamp":0}])",
         R"(event 0: unknown type "drag" (known: move, click_press, click_release, key_press, key_release, scroll, wait_color))"},
        {"missing_field", R"([{"type":"move","x":1,"timestamp":0}])", R"(event 0: move lacks "y")"},
        {"missing_button", R"([{"type":"click_press","x":1,"y":2,"timestamp":0}])",
         R"(event 0: click_press lacks "button")"},
        {"coordinate_as_text", "[" + move + R"(,{"type":"move","x":"3","y":2,"timestamp":1}])",
         R"(event 1: "x" must be a number)"},
        {"timestamp_as_boolean", R"([{"type":"move","x":1,"y":2,"timestamp":true}])",
         R"(event 0: "timestamp" must be a number)"},
        {"unknown_button", "[" + click("click_press", "Button.x1", 0) + "]",
         R"(event 0: "button" must be one of Button.left, Button.right, Button.middle)"},
        {"middle_released_without_press", "[" + click("click_release", "Button.middle", 0) + "]",
         "event 0: Button.middle released without a press"},
        {"key_without_key", R"([{"type":"key_press","x":1,"y":2,"timestamp":0}])",
         R"(event 0: key_press lacks "key")"},
        {"key_as_number", "[" + key("key_press", "1", 0) + "]",
         R"(event 0: "key" must be a key's text)"},
        {"key_as_empty_text", "[" + key("key_release", R"("")", 0) + "]",
         R"(event 0: "key" must be a key's text)"},
        {"key_released_without_press",
         "[" + key("key_press", R"("a")", 0) + "," + key("key_release", R"("b")", 1) + "]",
         "event 1: b released without a press"},
        {"key_pressed_twice",
         "[" + key("key_press", R"("SHIFT")", 0) + "," + key("key_press", R"("SHIFT")", 1) + "]",
         "event 1: SHIFT pressed again before the release of its press at event 0"},
        {"key_never_released",
         "[" + key("key_press", R"("a")", 0) + "," + click("click_press", "Button.left", 1) + "," +
             click("click_release", "Button.left", 2) + "]",
         "event 0: a is pressed and never released"},
        {"key_and_button_of_one_name_are_apart",
         "[" + click("click_press", "Button.left", 0) + "," +
             key("key_release", R"("Button.left")", 1) + "]",
         "event 1: Button.left released without a press"},
        {"scroll_by_a_fraction", R"([{"type":"scroll","x":1,"y":2,"dx":0,"dy":0.5,"timestamp":0}])",
         R"(event 0: "dy" must be a whole number)"},
        {"scroll_beyond_the_notches_playback_turns",
         R"([{"type":"scroll","x":1,"y":2,"dx":0,"dy":1001,"timestamp":0}])",
         R"(event 0: "dy" must be from -1000 to 1000: playback turns no more notches)"},
        {"scroll_far_beyond_them",
         R"([{"type":"scroll","x":1,"y":2,"dx":-1e9,"dy":0,"timestamp":0}])",
         R"(event 0: "dx" must be from -1000 to 1000: playback turns no more notches)"},
        {"scroll_without_dx", R"([{"type":"scroll","x":1,"y":2,"dy":1,"timestamp":0}])",
         R"(event 0: scroll lacks "dx")"},
        {"scroll_by_text", R"([{"type":"scroll","x":1,"y":2,"dx":"1","dy":0,"timestamp":0}])",
         R"(event 0: "dx" must be a whole number)"},
        {"scroll_with_a_button",
         R"([{"type":"scroll","x":1,"y":2,"dx":0,"dy":1,"button":"Button.left","timestamp":0}])",
         R"(event 0: scroll has no field "button")"},
        {"field_of_another_type",
         R"([{"type":"move","x":1,"y":2,"button":"Button.left","timestamp":0}])",
         R"(event 0: move has no field "button")"},
        {"negative_timestamp", R"([{"type":"move","x":1,"y":2,"timestamp":-0.5}])",
         R"(event 0: "timestamp" must not be negative)"},
        {"timestamp_going_back",
         R"([{"type":"move","x":1,"y":2,"timestamp":2.5},{"type":"move","x":1,"y":2,"timestamp":2.25}])",
         R"(event 1: "timestamp" 2.25 goes back before the previous event's 2.5)"},
        {"colour_wait_without_a_timeout",
         color_wait(R"("color":"#1E90FF","tolerance":16,"until":"appears","on_timeout":"stop")"),
         R"(event 0: wait_color lacks "timeout")"},
        {"colour_by_name",
         color_wait(
             R"("color":"blue","tolerance":16,"until":"appears","timeout":10,"on_timeout":"stop")"),
         R"(event 0: "color" must be a colour as #RRGGBB)"},
        {"tolerance_past_255",
         color_wait(
             R"("color":"#1E90FF","tolerance":256,"until":"appears","timeout":10,"on_timeout":"stop")"),
         R"(event 0: "tolerance" must be a whole number from 0 to 255)"},
        {"tolerance_with_a_fraction",
         color_wait(
             R"("color":"#1E90FF","tolerance":1.5,"until":"appears","timeout":10,"on_timeout":"stop")"),
         R"(event 0: "tolerance" must be a whole number from 0 to 255)"},
        {"until_of_another_kind",
         color_wait(
             R"("color":"#1E90FF","tolerance":16,"until":"changes","timeout":10,"on_timeout":"stop")"),
         R"(event 0: "until" must be one of appears, disappears)"},
        {"timeout_too_short",
         color_wait(
             R"("color":"#1E90FF","tolerance":16,"until":"appears","timeout":0.05,"on_timeout":"stop")"),
         R"(event 0: "timeout" must be from 0.1 to 3600 seconds)"},
        {"timeout_over_an_hour",
         color_wait(
             R"("color":"#1E90FF","tolerance":16,"until":"appears","timeout":3600.5,"on_timeout":"stop")"),
         R"(event 0: "timeout" must be from 0.1 to 3600 seconds)"},
        {"on_timeout_of_another_kind",
         color_wait(
             R"("color":"#1E90FF","tolerance":16,"until":"appears","timeout":10,"on_timeout":"retry")"),
         R"(event 0: "on_timeout" must be one of stop, continue)"},
        {"colour_wait_with_a_button",
         color_wait(
             R"("color":"#1E90FF","tolerance":16,"until":"appears","timeout":10,"on_timeout":"stop","button":"Button.left")"),
         R"(event 0: wait_color has no field "button")"},
        {"release_without_press", "[" + move + "," + click("click_release", "Button.left", 1) + "]",
         "event 1: Button.left released without a press"},
        {"release_of_the_other_button",
         "[" + click("click_press", "Button.left", 0) + "," +
             click("click_release", "Button.right", 1) + "]",
         "event 1: Button.right released without a press"},
        {"press_twice",
         "[" + click("click_press", "Button.left", 0) + "," +
             click("click_press", "Button.left", 1) + "]",
         "event 1: Button.left pressed again before the release of its press at event 0"},
        {"pressed_at_the_end",
         "[" + click("click_press", "Button.right", 0) + "," +
             click("click_press", "Button.left", 1) + "," +
             click("click_release", "Button.right", 2) + "]",
         "event 1: Button.left is pressed and never released"},
    };
}

class BadEventLists : public HttpApiTest, public ::testing::WithParamInterface<BadEventList> {};

TEST_P(BadEventLists, AreRefusedWithTheirFaultAndChangeNothing) {
    const BadEventList& c = GetParam();
    arrange_events();
    const auto result = suite->server->client()->post(
        "/api/events", with_version(R"({"version":{version},"events":)" + c.events + "}"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 400) << result->body;
    const Json answer = Json::parse(result->body, nullptr, false);
    EXPECT_EQ(answer, Json({{"success", false}, {"error", c.error}}));
    EXPECT_EQ(current_events(), parse_events(TWO_EVENTS));
}

INSTANTIATE_TEST_SUITE_P(Table, BadEventLists, ::testing::ValuesIn(bad_event_lists()),
                         [](const auto& test) { return test.param.name; });

// A saved file's events come back from GET /api/events exactly as the file holds them, go
// back in through POST unchanged, and are saved again as they were.
TEST_F(HttpApiTest, EventsOfEveryTypeMakeTheRoundTripFromFileToFile) {
    const Json file = Json::parse(fixture_text("every_event_type.json"));
    arrange_macro_file("every type", fixture_text("every_event_type.json"));
    const auto client = suite->server->client();
    ASSERT_EQ(client->post("/api/load", R"({"name":"every type"})")->status, 200);

    const auto read = client->get("/api/events");
    ASSERT_TRUE(read) << read.error();
    const Json answer = Json::parse(read->body);
    EXPECT_EQ(answer["events"], file["events"]);
    EXPECT_EQ(answer["events"].dump(), file["events"].dump());

    const auto written = client->post(
        "/api/events", Json({{"version", answer["version"]}, {"events", answer["events"]}}).dump());
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->status, 200) << written->body;
    EXPECT_EQ(Json(current_events()), file["events"]);
    EXPECT_EQ(get_status()["clicks"], 3);

    ASSERT_EQ(client->post("/api/save", R"({"name":"again"})")->status, 200);
    EXPECT_EQ(Json::parse(read_whole_file(macro_file("again")))["events"].dump(),
              file["events"].dump());
}

// The editor's round trip: it reads the events and their version, the macro changes by some
// path, and its Apply of what it read is refused and changes nothing; read again, it applies.
struct ChangeUnderTheEditor {
    std::string name;
    std::function<void()> before_read;
    std::function<void()> change;
};

void PrintTo(const ChangeUnderTheEditor& c, std::ostream* out) {
    *out << c.name;
}

const char* const OTHER_MACRO =
    R"({"name":"other","events":[{"type":"move","x":7,"y":8,"timestamp":0.5}]})";

std::vector<ChangeUnderTheEditor> changes_under_the_editor() {
    const auto post = [](const char* path, const char* body) {
        const auto answer = suite->server->client()->post(path, body);
        ASSERT_TRUE(answer && answer->status == 200) << path;
    };
    return {
        {"a_load",
         {},
         [post] {
             arrange_macro_file("other", OTHER_MACRO);
             post("/api/load", R"({"name":"other"})");
         }},
        {"a_recording",
         {},
         [] {
             start_recording();
             on_move(5, 6);
             stop_recording();
         }},
        {"a_clear", {}, [post] { post("/api/clear", "{}"); }},
        {"another_editors_apply",
         {},
         [] {
             const auto read = suite->server->client()->get("/api/events");
             ASSERT_TRUE(read);
             const auto applied = suite->server->client()->post(
                 "/api/events",
                 R"({"version":)" + Json::parse(read->body)["version"].dump() + R"(,"events":[]})");
             ASSERT_TRUE(applied && applied->status == 200);
         }},
        {"appends_to_the_recording_read",
         [] {
             start_recording();
             on_move(5, 6);
         },
         [] {
             on_click(5, 6, platform::MouseButton::left, true);
             on_click(5, 6, platform::MouseButton::left, false);
             stop_recording();
         }},
    };
}

class EditorRoundTrip : public HttpApiTest,
                        public ::testing::WithParamInterface<ChangeUnderTheEditor> {};

TEST_P(EditorRoundTrip, AStaleVersionIsRefusedAndChangesNothing) {
    const ChangeUnderTheEditor& c = GetParam();
    arrange_events();
    if (c.before_read) c.before_read();
    const auto client = suite->server->client();
    const auto read = client->get("/api/events");
    ASSERT_TRUE(read) << read.error();
    const Json first = Json::parse(read->body);
    ASSERT_TRUE(first["version"].is_number_unsigned()) << read->body;
    EXPECT_EQ(get_status()["events_version"], first["version"]) << "the status tells it too";

    c.change();
    ASSERT_FALSE(HasFatalFailure());
    const EventList changed = current_events();
    const auto macro_files = [] {
        std::vector<std::string> texts;
        for (const auto& entry : fs::directory_iterator(suite->paths.MACROS_DIR))
            texts.push_back(read_whole_file(entry.path()));
        return texts;
    };
    const std::vector<std::string> files = macro_files();
    const Json edited = {{"type", "move"}, {"x", 1}, {"y", 1}, {"timestamp", 0}};
    const auto stale = client->post(
        "/api/events",
        Json({{"version", first["version"]}, {"events", Json::array({edited})}}).dump());
    ASSERT_TRUE(stale) << stale.error();
    EXPECT_EQ(stale->status, 409) << stale->body;
    EXPECT_EQ(Json::parse(stale->body),
              Json({{"success", false},
                    {"error", "The macro changed since its events were read: read them again"}}));
    EXPECT_EQ(current_events(), changed);
    EXPECT_EQ(macro_files(), files);

    const auto again = client->get("/api/events");
    ASSERT_TRUE(again) << again.error();
    const Json second = Json::parse(again->body);
    EXPECT_NE(second["version"], first["version"]);
    EXPECT_EQ(second["events"], Json(changed));
    const auto applied = client->post(
        "/api/events",
        Json({{"version", second["version"]}, {"events", Json::array({edited})}}).dump());
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(applied->status, 200) << applied->body;
    EXPECT_EQ(current_events(), EventList{edited});
    EXPECT_EQ(Json::parse(applied->body)["status"]["events_version"], current_events_version());
}

INSTANTIATE_TEST_SUITE_P(Table, EditorRoundTrip, ::testing::ValuesIn(changes_under_the_editor()),
                         [](const auto& test) { return test.param.name; });

TEST_F(HttpApiTest, PlayStartsAWorkerThatPlaysTheMacro) {
    shared_pointer = std::make_shared<FakePointerController>();
    arrange_events();
    const int pointers_before = pointers_made;

    const auto result = suite->server->client()->post("/api/play");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const Json answer = Json::parse(result->body);
    EXPECT_EQ(answer["has_recording"], true);
    EXPECT_TRUE(answer.contains("playing"));

    ASSERT_TRUE(wait_for_playback_workers(std::chrono::seconds(30)));
    ASSERT_TRUE(wait_for_thread_count(suite->baseline_threads, std::chrono::seconds(30)));
    EXPECT_GT(pointers_made, pointers_before) << "the playback never asked for a pointer";
    EXPECT_FALSE(shared_pointer->operations().empty());
    EXPECT_FALSE(get_status()["playing"].get<bool>());
}

}  // namespace
}  // namespace kestrova
