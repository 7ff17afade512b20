// Every thread that touches the app state at once: a looping playback on a fake pointer, the
// recorder fed by a fake mouse hook, hotkey presses, and HTTP clients against the real server
// in this process. Bounded by counts, not by time; under the tsan preset it is the suite's
// main source of interleavings.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/hotkeys.h"
#include "engine/playback.h"
#include "engine/recorder.h"
#include "engine/settings.h"
#include "http_test_server.h"
#include "library/json_file.h"
#include "library/macro_files.h"
#include "macro_test_support.h"
#include "platform/fake/fake_mouse_hook.h"
#include "platform/fake/fake_pointer_controller.h"
#include "support/captured_console.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace kestrova::testing;
using platform::MouseButton;
using platform::fake::FakeMouseHook;
using platform::fake::FakePointerController;

constexpr int HTTP_CLIENTS = 4;
constexpr int REQUESTS_PER_CLIENT = 300;
constexpr int HOOK_INPUTS = 3000;
constexpr int HOTKEY_PRESSES = 40;
constexpr const char* BASE_MACRO = "base";

// What every pointer handed to a playback worker saw: whether two workers ever drove the
// pointer at once or out of turn. Workers get their pointers in the order they may drive.
struct PointerWatch {
    std::shared_ptr<FakePointerController> shared = std::make_shared<FakePointerController>();
    std::atomic<int> pointers_made{0};
    std::atomic<int> newest_driver{0};
    std::atomic<int> in_use{0};
    std::atomic<int> overlapping_operations{0};
    std::atomic<int> operations_out_of_turn{0};
};

class WatchedPointer final : public platform::PointerController {
  public:
    WatchedPointer(PointerWatch& watch, int id) : watch_(watch), id_(id) {}

    platform::ScreenPoint position() override {
        Use use(*this);
        return watch_.shared->position();
    }
    void move_to(double x, double y) override {
        Use use(*this);
        watch_.shared->move_to(x, y);
    }
    void press(MouseButton button) override {
        Use use(*this);
        watch_.shared->press(button);
    }
    void release(MouseButton button) override {
        Use use(*this);
        watch_.shared->release(button);
    }

  private:
    struct Use {
        explicit Use(WatchedPointer& pointer) : watch(pointer.watch_) {
            if (watch.in_use.fetch_add(1) != 0) ++watch.overlapping_operations;
            int newest = watch.newest_driver.load();
            while (newest < pointer.id_ &&
                   !watch.newest_driver.compare_exchange_weak(newest, pointer.id_)) {
            }
            if (newest > pointer.id_) ++watch.operations_out_of_turn;
        }
        ~Use() { watch.in_use.fetch_sub(1); }
        PointerWatch& watch;
    };

    PointerWatch& watch_;
    const int id_;
};

// What broke the rules, as texts (the first 20), collected from every client thread.
struct Failures {
    std::mutex mutex;
    std::vector<std::string> texts;
    void add(const std::string& text) {
        std::lock_guard lock(mutex);
        if (texts.size() < 20) texts.push_back(text);
    }
};

// A status record describes one list, and its settings lie in their ranges (a loaded file
// holds only values that were stored through the settings request).
std::string status_fault(const Json& status) {
    if (!status.is_object()) return "not an object";
    const auto count = status.value("event_count", -1LL);
    const auto moves = status.value("movements", -1LL);
    const auto clicks = status.value("clicks", -1LL);
    if (count < 0 || moves < 0 || clicks < 0) return "counts missing";
    if (moves + 2 * clicks > count || count > moves + 2 * clicks + 1)
        return "counts of different lists";
    if (status.value("has_recording", count == 0) != (count > 0)) return "has_recording";
    for (const SettingInfo& setting : SETTINGS_TABLE) {
        const double value = status.value(setting.name, -1.0);
        if (value < setting.min_percent || value > setting.max_percent)
            return std::string(setting.name) + " out of range";
    }
    return {};
}

// One HTTP client: a fixed random mix of every route. Its macros have names of its own, so
// it knows which of them exist and every save, load and delete has one right answer.
class ApiClient {
  public:
    ApiClient(const InProcessHttpServer& server, int number, Failures& failures)
        : client_(server.client()), number_(number), random_(1000 + number), failures_(failures) {}

    void run(int requests) {
        for (int i = 0; i < requests; ++i) one_request();
    }
    const std::set<std::string>& saved() const { return saved_; }
    int answered() const { return answered_; }

  private:
    // Requests in proportion to how often the page sends them; stops and clears are rare
    // enough that a playback loops several times between them.
    enum class Request {
        status,
        progress,
        preview,
        settings,
        save,
        load_own,
        load_base,
        remove,
        macros,
        record,
        play,
        stop,
        clear,
        loop_enable,
        loop_any
    };
    static constexpr std::pair<Request, int> MIX[] = {
        {Request::status, 6},    {Request::progress, 2},    {Request::preview, 1},
        {Request::settings, 3},  {Request::save, 2},        {Request::load_own, 2},
        {Request::load_base, 2}, {Request::remove, 2},      {Request::macros, 2},
        {Request::record, 2},    {Request::play, 4},        {Request::stop, 1},
        {Request::clear, 1},     {Request::loop_enable, 1}, {Request::loop_any, 1},
    };

    Request pick() {
        int total = 0;
        for (const auto& [request, weight] : MIX) total += weight;
        int draw = std::uniform_int_distribution<int>(0, total - 1)(random_);
        for (const auto& [request, weight] : MIX) {
            if (draw < weight) return request;
            draw -= weight;
        }
        return Request::status;
    }

    void one_request() {
        switch (pick()) {
            case Request::status:
                return check_status(get("/api/status"), "status");
            case Request::progress:
                return expect_ok(get("/api/progress"), "progress");
            case Request::preview:
                return expect_ok(get("/api/preview"), "preview");
            case Request::settings:
                return settings();
            case Request::save:
                return save();
            case Request::load_own:
                return load(own_or_base());
            case Request::load_base:
                return load(BASE_MACRO);
            case Request::remove:
                return remove();
            case Request::macros:
                return expect_ok(get("/api/macros"), "macros");
            case Request::record:
                return check_status(post("/api/record", R"({"action":"toggle"})"), "record");
            case Request::play:
                return check_status(post("/api/play", "{}"), "play");
            case Request::stop:
                return check_status(post("/api/stop", "{}"), "stop");
            case Request::clear:
                return check_status(post("/api/clear", "{}"), "clear");
            case Request::loop_enable:
                return loop("enable");
            case Request::loop_any:
                return loop(nullptr);
        }
    }

    std::optional<Json> answer(const HttpResult& result, const char* what, int status = 200) {
        if (!result) {
            failures_.add(std::string(what) + ": no answer (" + result.error() +
                          ")");
            return std::nullopt;
        }
        if (result->status != status) {
            failures_.add(std::string(what) + ": status " + std::to_string(result->status) + " " +
                          result->body);
            return std::nullopt;
        }
        ++answered_;
        const Json body = Json::parse(result->body, nullptr, false);
        if (body.is_discarded()) failures_.add(std::string(what) + ": not JSON");
        return body;
    }
    void expect_ok(const HttpResult& result, const char* what) { answer(result, what); }
    void check_status(const HttpResult& result, const char* what) {
        if (const auto body = answer(result, what)) {
            if (const std::string fault = status_fault(*body); !fault.empty())
                failures_.add(std::string(what) + ": " + fault + " in " + body->dump());
        }
    }

    void settings() {
        Json body = Json::object();
        for (const SettingInfo& setting : SETTINGS_TABLE)
            if (std::bernoulli_distribution(0.4)(random_))
                body[setting.request_key] =
                    std::uniform_real_distribution<double>(-50, 400)(random_);
        const auto answered = answer(post("/api/settings", body.dump()), "settings");
        if (answered && !answered->value("success", false)) failures_.add("settings: no success");
        if (answered) {
            if (const std::string fault = status_fault((*answered)["status"]); !fault.empty())
                failures_.add("settings: " + fault);
        }
    }

    std::string own_name() {
        return "client" + std::to_string(number_) + "_" +
               std::to_string(std::uniform_int_distribution<int>(0, 2)(random_));
    }
    std::string own_or_base() { return saved_.empty() ? BASE_MACRO : *saved_.begin(); }

    void save() {
        const std::string name = own_name();
        const auto answered = answer(post("/api/save", Json{{"name", name}}.dump()), "save");
        // An empty macro (just cleared, or a recording just started) is refused.
        if (answered && answered->value("success", false)) saved_.insert(name);
    }
    void load(const std::string& name) {
        const auto answered = answer(post("/api/load", Json{{"name", name}}.dump()), "load");
        if (answered && !answered->value("success", false)) failures_.add("load " + name);
    }
    void remove() {
        const std::string name = own_name();
        const auto answered = answer(post("/api/delete", Json{{"name", name}}.dump()), "delete");
        if (!answered) return;
        const bool existed = saved_.erase(name) == 1;
        if (answered->value("success", !existed) != existed)
            failures_.add("delete " + name + " answered " + answered->dump());
    }
    // `action` nullptr: any of the three.
    void loop(const char* action) {
        static constexpr const char* ACTIONS[] = {"toggle", "enable", "disable"};
        if (action == nullptr) action = ACTIONS[std::uniform_int_distribution<int>(0, 2)(random_)];
        const auto answered = answer(post("/api/loop", Json{{"action", action}}.dump()), "loop");
        if (answered) {
            if (const std::string fault = status_fault((*answered)["status"]); !fault.empty())
                failures_.add("loop: " + fault);
        }
    }

    HttpResult get(const char* path) { return client_->get(path); }
    HttpResult post(const char* path, const std::string& body) {
        return client_->post(path, body);
    }

    std::unique_ptr<HttpClient> client_;
    const int number_;
    std::mt19937 random_;
    Failures& failures_;
    std::set<std::string> saved_;
    int answered_ = 0;
};

// The macro that playback loops over: moves long enough to walk curves, and two clicks.
EventList base_events() {
    return Json::parse(R"([
        {"type":"move","x":10,"y":10,"timestamp":0.01},
        {"type":"move","x":220,"y":40,"timestamp":0.02},
        {"type":"click_press","x":220,"y":40,"button":"Button.left","timestamp":0.03},
        {"type":"click_release","x":220,"y":40,"button":"Button.left","timestamp":0.04},
        {"type":"move","x":40,"y":300,"timestamp":0.05},
        {"type":"click_press","x":40,"y":300,"button":"Button.right","timestamp":0.06},
        {"type":"click_release","x":40,"y":300,"button":"Button.right","timestamp":0.07}
    ])")
        .get<EventList>();
}

std::size_t count_lines_starting(const std::vector<std::string>& lines, const std::string& start) {
    std::size_t count = 0;
    for (const std::string& line : lines) count += line.starts_with(start);
    return count;
}

TEST(ConcurrencyStress, EveryThreadTouchingTheStateAtOnceKeepsItConsistent) {
    // A sanitizer runtime may start a helper thread along with the process's first thread.
    std::thread([] {}).join();
    // The console's writer thread, once started, lasts as long as the process.
    flush_console_lines(std::chrono::seconds(1));
    const std::optional<int> baseline_threads = thread_count();
    const AppPaths paths = make_temporary_app_paths("stress");
    reset_app_state();
    PointerWatch watch;
    set_pointer_controller_factory([&watch]() -> std::unique_ptr<platform::PointerController> {
        return std::make_unique<WatchedPointer>(watch, ++watch.pointers_made);
    });
    // Waits long enough to let the other threads in, short enough to loop many times. A sleep
    // that short returns at once on Windows (whole milliseconds, rounded down), which made the
    // loop a spin that flooded the console: the deadline is kept by the clock.
    set_playback_wait_function([](double) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
    });

    set_events(base_events());
    ASSERT_TRUE(save_macro(BASE_MACRO));
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.loop_enabled = true;
    }

    Failures failures;
    std::vector<std::unique_ptr<ApiClient>> clients;
    FakeMouseHook hook;
    // Every line is counted below: none may be dropped while the capture (a file, slow
    // under Wine and the sanitizers) falls behind the loops' flood.
    set_console_queue_capacity(std::size_t{1} << 26);
    capture_console_stdout();
    {
        InProcessHttpServer server;
        ASSERT_GT(server.port(), 0);
        for (int i = 0; i < HTTP_CLIENTS; ++i)
            clients.push_back(std::make_unique<ApiClient>(server, i, failures));

        start_playback_thread();

        std::thread listener([&] { start_mouse_listener(hook); });
        std::thread feeder([&] {
            std::mt19937 generator(7);
            for (int i = 0; i < HOOK_INPUTS; ++i) {
                const double x = generator() % 800, y = generator() % 600;
                if (i % 10 == 0)
                    hook.inject_button(x, y, i % 20 == 0 ? MouseButton::left : MouseButton::right,
                                       i % 30 != 0);
                else
                    hook.inject_move(x, y);
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            hook.wait_until_delivered();
        });
        std::thread keyboard([&] {
            for (int i = 0; i < HOTKEY_PRESSES; ++i) {
                on_key_press(platform::KeyStroke{i % 3 == 0 ? "F2" : "F3", "", "", {}});
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::vector<std::thread> requesters;
        for (auto& client : clients)
            requesters.emplace_back([&client] { client->run(REQUESTS_PER_CLIENT); });

        for (std::thread& requester : requesters) requester.join();
        keyboard.join();
        feeder.join();

        // Nothing starts a playback or a recording any more: end both and let them finish.
        auto ender = server.client();
        EXPECT_TRUE(static_cast<bool>(ender->post("/api/stop", "{}")));
        EXPECT_TRUE(static_cast<bool>(
            ender->post("/api/record", R"({"action":"stop"})")));
        EXPECT_TRUE(wait_for_playback_workers(std::chrono::seconds(120)));
        hook.stop();
        listener.join();
    }
    // The writer may still be far behind the flood.
    EXPECT_TRUE(flush_console_lines(std::chrono::seconds(300)));
    const std::string output = captured_console_stdout();
    set_console_queue_capacity(0);

    for (const std::string& failure : failures.texts) ADD_FAILURE() << failure;
    for (const auto& client : clients) EXPECT_EQ(client->answered(), REQUESTS_PER_CLIENT);

    // Every thread this test started has ended, the server's pool included.
    EXPECT_TRUE(wait_for_thread_count(baseline_threads, std::chrono::seconds(30)));

    // The state at rest describes its own event list.
    const Json status = get_status();
    EXPECT_FALSE(status["recording"].get<bool>());
    EXPECT_FALSE(status["playing"].get<bool>());
    EXPECT_EQ(status["loop_count"], 0);
    EXPECT_EQ(status_fault(status), "");
    EXPECT_EQ(status["event_count"], current_events().size());

    // Two workers never drove the pointer at once or out of turn, and none left a button down.
    EXPECT_GT(watch.pointers_made.load(), 0);
    EXPECT_EQ(watch.overlapping_operations.load(), 0);
    EXPECT_EQ(watch.operations_out_of_turn.load(), 0);
    std::map<MouseButton, bool> down;
    for (const auto& operation : watch.shared->operations()) {
        if (operation.kind == FakePointerController::Operation::Kind::press)
            down[operation.button] = true;
        if (operation.kind == FakePointerController::Operation::Kind::release)
            down[operation.button] = false;
    }
    for (const auto& [button, held] : down) EXPECT_FALSE(held) << "button " << int(button);

    // Every playback that got a pointer announced itself and finished, in whole lines.
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    const std::size_t started = count_lines_starting(lines, "Playing macro... (Movement offset: ");
    std::cerr << "playbacks " << started << ", loop iterations "
              << count_lines_starting(lines, "Loop iteration: ") << ", pointer operations "
              << watch.shared->operations().size() << ", recordings "
              << count_lines_starting(lines, "Recording started... ") << ", loads "
              << count_lines_starting(lines, "Loading macro from: ") << "\n";
    EXPECT_EQ(started, static_cast<std::size_t>(watch.pointers_made.load()));
    EXPECT_EQ(count_lines_starting(lines, "Macro playback finished."), started);
    const char* const KNOWN_LINES[] = {
        "Playing macro... ",
        "Loop iteration: ",
        "Macro playback finished.",
        "Recording started... ",
        "Recording stopped. Captured ",
        "Loading macro from: ",
        "✓ Loaded ",
        "F2 pressed - toggling recording",
        "F3 pressed - ",
    };
    for (const std::string& line : lines) {
        bool known = false;
        for (const char* start : KNOWN_LINES) known = known || line.starts_with(start);
        EXPECT_TRUE(known) << "console line: " << line;
    }

    // The macros folder holds exactly the macros the clients know they saved, each file a
    // whole save whose stats describe its own events, and no temporary files.
    std::set<std::string> expected{std::string(BASE_MACRO) + ".json"};
    for (const auto& client : clients)
        for (const std::string& name : client->saved()) expected.insert(name + ".json");
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(paths.MACROS_DIR)) {
        found.insert(entry.path().filename().string());
        const Json file = Json::parse(read_whole_file(entry.path()), nullptr, false);
        ASSERT_FALSE(file.is_discarded()) << entry.path();
        EXPECT_EQ(file["stats"]["event_count"], file["events"].size()) << entry.path();
        EXPECT_EQ(status_fault(file["stats"]), "") << entry.path();
    }
    EXPECT_EQ(found, expected);

    set_playback_wait_function(nullptr);
    set_pointer_controller_factory([] { return std::make_unique<FakePointerController>(); });
    reset_app_state();
    fs::remove_all(paths.USER_DATA_DIR.parent_path());
}

}  // namespace
}  // namespace kestrova
