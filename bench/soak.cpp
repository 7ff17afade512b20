// Soak: the real program under a private Xvfb for a long run (default 600 s) while several
// clients drive its API at once, a looping playback of the fidelity macro runs the whole
// time and a recording runs through most of every loop iteration.
//
//   kestrova_soak [seconds] [program]
//
// Every iteration the conductor starts a recording (it captures the playback's own
// motion), stops it near the iteration's end, saves it and loads the fidelity macro again,
// so that the next iteration plays the same 100 moves: a recording replaces the event list
// that the following iteration would play. Around the soak the same looping playback runs
// with no other traffic, giving the fidelity baseline of the same run.
//
// Reports request errors (anything but the documented answer), documented refusals apart,
// resident memory over time and its growth after a warm-up, and the playback fidelity
// figure of bench/playback_fidelity during the soak against the quiet baseline.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"

#include <nlohmann/json.hpp>

#include "fidelity_macro.h"
#include "motion_observer.h"
#include "program_process.h"
#include "result_line.h"
#include "support/program_under_test.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono;
using namespace kestrova;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The program's own port, free when the soak starts.
int program_port = 0;
// Both the file name written by write_fidelity_macro and the macro the conductor reloads after
// every recording.
const std::string FIDELITY_MACRO = "soak_fidelity";
// Every recording the conductor saves uses this one name.
const std::string RECORDING_MACRO = "soak_recording";
// quiet_playback waits until loop_count reaches QUIET_ITERATIONS + 1, allowing 20 s per iteration,
// and then stops the playback.
constexpr int QUIET_ITERATIONS = 4;

// Elapsed time as a fractional number of seconds.
double seconds_since(steady_clock::time_point start) {
    return duration<double>(steady_clock::now() - start).count();
}

// Request counts of one client, merged at the end.
struct Tally {
    // Counts every request sent through an ApiClient, including those that failed in transport.
    long requests = 0;
    long errors = 0;
    // Answers that the program's documented behaviour allows as a refusal; they are not counted as
    // errors.
    long refusals = 0;
    // Holds at most 10 messages, while errors keeps the full count.
    std::vector<std::string> first_errors;
    // Only GET /api/status is timed, in milliseconds, including failed attempts.
    std::vector<double> status_latency_ms;

    // The cap on messages keeps a fault that repeats all run from growing memory without bound.
    void error(const std::string& what) {
        ++errors;
        if (first_errors.size() < 10) first_errors.push_back(what);
    }
    // Messages from earlier merges take the 10 slots first; counts and latencies are summed or
    // appended whole.
    void merge(const Tally& other) {
        requests += other.requests;
        errors += other.errors;
        refusals += other.refusals;
        for (const auto& what : other.first_errors)
            if (first_errors.size() < 10) first_errors.push_back(what);
        status_latency_ms.insert(status_latency_ms.end(), other.status_latency_ms.begin(),
                                 other.status_latency_ms.end());
    }
};

// One client with its own keep-alive connection, as a browser tab would hold.
class ApiClient {
  public:
    // One HttpClient per ApiClient with keep-alive, so each thread reuses its own connection; the
    // 10 s timeout bounds a hung request.
    explicit ApiClient(Tally& tally) : client_("localhost", program_port, seconds(10)), tally_(tally) {
        client_.set_keep_alive(true);
    }

    // The answer's JSON when the status is `expected_status`, else nullopt (an error).
    std::optional<Json> get(const std::string& path, int expected_status = 200) {
        // The request is counted before sending, so transport failures are also counted.
        ++tally_.requests;
        const auto start = steady_clock::now();
        auto answer = client_.get(path);
        // Measured around the whole call, so a timeout shows up as a 10 s latency.
        if (path == "/api/status") tally_.status_latency_ms.push_back(1000 * seconds_since(start));
        return check("GET " + path, answer, expected_status);
    }
    std::optional<Json> post(const std::string& path, const Json& body, int expected_status = 200) {
        ++tally_.requests;
        auto answer = client_.post(path, body.dump());
        // The body goes into the error label so a failure names the settings body that caused it.
        return check("POST " + path + " " + body.dump(), answer, expected_status);
    }
    // A page or static file: only the status counts.
    bool get_page(const std::string& path) {
        ++tally_.requests;
        auto answer = client_.get(path);
        // A 200 with an empty body counts as an error too.
        if (answer && answer->status == 200 && !answer->body.empty()) return true;
        tally_.error("GET " + path + ": " + describe(answer));
        return false;
    }

  private:
    static std::string describe(const testing::HttpResult& answer) {
        // Only the result's error text is available when there is no answer.
        if (!answer) return "transport error " + answer.error();
        return "status " + std::to_string(answer->status);
    }
    std::optional<Json> check(const std::string& what, const testing::HttpResult& answer,
                              int expected_status) {
        // Any other status is an error, including 200 where 404 is expected; the expected status,
        // even a 404, yields its JSON.
        if (!answer || answer->status != expected_status) {
            tally_.error(what + ": " + describe(answer));
            return std::nullopt;
        }
        try {
            // A body that is not JSON is counted as an error instead of propagating the exception.
            return Json::parse(answer->body);
        } catch (const std::exception&) {
            tally_.error(what + ": body is not JSON");
            return std::nullopt;
        }
    }

    testing::HttpClient client_;
    // A reference: each Tally must outlive the ApiClient that writes to it.
    Tally& tally_;
};

// The settings every request below stores: the initial ones, given as numbers, as text and
// out of range (clamped back to them), so the fidelity figure keeps its meaning while the
// settings route parses, clamps and stores under load.
const std::vector<Json> SETTINGS_BODIES = {
    {{"movement_offset", 0}, {"playback_speed", 100}},
    {{"click_offset", "0"}, {"playback_speed", "100.0"}, {"jitter_intensity", -3}},
    {{"movement_offset", -10},
     {"click_offset", 0},
     {"speed_variance", "0"},
     {"pause_frequency", 0},
     {"overshoot_intensity", 0},
     {"overshoot_frequency", -1},
     {"jitter_intensity", 0},
     {"playback_speed", 100},
     {"random_movement_intensity", "-2"}},
};

// Defaults of -1 make a missing key fail the check; the values must equal exactly 0, 100 and 0.
bool initial_settings(const Json& status) {
    return status.value("movement_offset_percent", -1.0) == 0 &&
           status.value("playback_speed_percent", -1.0) == 100 &&
           status.value("random_movement_intensity", -1.0) == 0;
}

// Shared between the conductor and the library clients: while the recording window is open
// a client may load one of its own macros (the conductor reloads the fidelity macro after
// the window closes); outside it only the fidelity macro is loaded.
struct Choreography {
    // Held around each load by the library clients and, in the conductor, around record start and
    // around the whole stop, save and reload step.
    std::mutex mutex;
    // True from just after a recording starts until just before it stops.
    bool recording_window = false;
};

// Every 50 ms, GET /api/status and /api/progress; ApiClient counts non-200 answers, and this loop
// adds a check on their content.
void status_poller(const std::atomic<bool>& running, Tally& tally) {
    ApiClient api(tally);
    while (running) {
        if (auto status = api.get("/api/status"); status && !status->contains("event_count"))
            tally.error("status without event_count");
        if (auto progress = api.get("/api/progress");
            progress && !progress->contains("event_index"))
            tally.error("progress without event_index");
        std::this_thread::sleep_for(50ms);
    }
}

// The three bodies cycle while the route alternates: n = 0 sends body 0 to /api/offset, n = 1 body
// 1 to /api/settings, n = 2 body 2 to /api/offset, n = 3 body 0 to /api/settings. Over six rounds
// each body reaches each route.
void settings_client(const std::atomic<bool>& running, Tally& tally) {
    ApiClient api(tally);
    for (long n = 0; running; ++n) {
        const Json& body = SETTINGS_BODIES[n % SETTINGS_BODIES.size()];
        if (auto answer = api.post(n % 2 ? "/api/settings" : "/api/offset", body)) {
            // success must be exactly true, and the stored status must read as the initial
            // settings after clamping.
            if (answer->value("success", false) != true || !initial_settings((*answer)["status"]))
                tally.error("settings answer " + answer->dump());
        }
        // Every tenth round re-enables looping; the answer must show loop_enabled true.
        if (n % 10 == 0) {
            if (auto loop = api.post("/api/loop", {{"action", "enable"}});
                loop && loop->value("loop_enabled", false) != true)
                tally.error("loop not enabled: " + loop->dump());
        }
        if (n % 20 == 0) {
            // The key is sent as "f2" and the answer must store it as "F2".
            if (auto keys = api.post("/api/keybind", {{"type", "record"}, {"key", "f2"}});
                keys && (*keys)["keybinds"]["record_key"] != "F2")
                tally.error("keybind answer " + keys->dump());
            // The answer is unused; ApiClient still counts a failure as an error.
            api.get("/api/keybind");
        }
        std::this_thread::sleep_for(100ms);
    }
}

// Anything other than an array lists nothing; an entry without a name compares as an empty string.
bool listed(const Json& macros, const std::string& name) {
    if (!macros.is_array()) return false;
    return std::any_of(macros.begin(), macros.end(),
                       [&](const Json& entry) { return entry.value("name", "") == name; });
}

void library_client(int id, const std::atomic<bool>& running, Choreography& choreography,
                    Tally& tally) {
    ApiClient api(tally);
    std::vector<std::string> saved;
    for (long n = 0; running; ++n) {
        // The client id and round number make each name unique across clients and rounds.
        const std::string name = "soak_client" + std::to_string(id) + "_" + std::to_string(n);
        if (auto answer = api.post("/api/save", {{"name", name}})) {
            if (answer->value("success", false))
                saved.push_back(name);
            else
                ++tally.refusals;  // nothing recorded yet in this window: documented refusal
        }
        // Only the most recent successful save is checked for in the list.
        if (auto macros = api.get("/api/macros")) {
            if (!saved.empty() && !listed(*macros, saved.back()))
                tally.error("saved macro " + saved.back() + " not listed");
        }
        {
            // Holding the lock keeps the conductor from opening or closing the recording window
            // between the check and the load. The client's own macro is loaded only inside the
            // window, because the conductor reloads the fidelity macro after the window closes.
            std::lock_guard lock(choreography.mutex);
            const std::string load =
                choreography.recording_window && !saved.empty() ? saved.back() : FIDELITY_MACRO;
            if (auto answer = api.post("/api/load", {{"name", load}});
                answer && answer->value("success", false) != true)
                tally.error("load " + load + " answered " + answer->dump());
        }
        if (n % 5 == 0) {
            // A missing macro: 404 and success false, as documented.
            if (api.post("/api/load", {{"name", name + "_missing"}}, 404)) ++tally.refusals;
            // The default of true means an answer without success is neither an error nor a
            // refusal.
            if (auto answer = api.post("/api/delete", {{"name", name + "_missing"}});
                answer && answer->value("success", true) == false)
                ++tally.refusals;
            // Clearing is refused while a playback runs: the answer is the unchanged state.
            if (api.post("/api/clear", Json::object())) ++tally.refusals;
        }
        // Keeps at most three saved macros, deleting the oldest first. The name is dropped even if
        // its delete failed, so the list cannot grow.
        while (saved.size() > 3) {
            if (auto answer = api.post("/api/delete", {{"name", saved.front()}});
                answer && answer->value("success", false) != true)
                tally.error("delete " + saved.front() + " answered " + answer->dump());
            saved.erase(saved.begin());
        }
        std::this_thread::sleep_for(200ms);
    }
    // Cleanup after the run; failures still go into the tally.
    for (const std::string& name : saved) api.post("/api/delete", {{"name", name}});
}

// Roughly every 2 s, fetches the page, the preview and the key texts.
void page_client(const std::atomic<bool>& running, Tally& tally) {
    ApiClient api(tally);
    while (running) {
        api.get_page("/");
        if (auto preview = api.get("/api/preview"); preview && !preview->is_object())
            tally.error("preview is not an object");
        api.get("/api/keytexts");
        // Sleeping in 100 ms steps lets the thread stop within about 100 ms once running is false.
        for (int i = 0; i < 20 && running; ++i) std::this_thread::sleep_for(100ms);
    }
}

// Samples the program's resident memory once a second.
struct MemorySample {
    // Seconds since the soak start, the same origin the conductor's cycle_ends are measured from.
    double at_s;
    // -1 when /proc could not be read; the averages and slopes skip such samples.
    long rss_kib;
};

// Appends under `mutex` because the progress printer reads the newest sample while the soak runs.
void memory_sampler(pid_t pid, const std::atomic<bool>& running, steady_clock::time_point start,
                    std::vector<MemorySample>& samples, std::mutex& mutex) {
    while (running) {
        const long rss = bench::resident_kib(pid);
        {
            std::lock_guard lock(mutex);
            samples.push_back({seconds_since(start), rss});
        }
        for (int i = 0; i < 10 && running; ++i) std::this_thread::sleep_for(100ms);
    }
}

// Writes the macro file before the program starts. Every humanization setting is 0 and playback
// speed is 100, so playback adds no deliberate variation to the fidelity figure.
void write_fidelity_macro(const fs::path& macros_dir) {
    fs::create_directories(macros_dir);
    nlohmann::ordered_json settings;
    for (const char* name :
         {"movement_offset_percent", "click_offset_percent", "speed_variance_percent",
          "pause_frequency_percent", "overshoot_intensity", "overshoot_frequency",
          "jitter_intensity", "playback_speed_percent", "random_movement_intensity"})
        settings[name] = std::string(name) == "playback_speed_percent" ? 100.0 : 0.0;
    nlohmann::ordered_json file;
    file["name"] = FIDELITY_MACRO;
    // A fixed creation stamp keeps the file identical from run to run.
    file["created"] = "2026-01-01T00:00:00";
    file["events"] = bench::fidelity_events();
    file["stats"] = {{"event_count", bench::MOVES}};
    file["humanization_settings"] = settings;
    // The temporary stream is closed at the end of this statement, which flushes the file.
    std::ofstream(macros_dir / (FIDELITY_MACRO + ".json")) << file.dump(2);
}

// Waits until /api/progress shows the playback at loop iteration `iteration` or later and
// at event `index` or later, or the playback ended.
std::optional<Json> wait_for_progress(ApiClient& api, int iteration, std::size_t index,
                                      seconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (steady_clock::now() < deadline) {
        auto progress = api.get("/api/progress");
        // Example with iteration 3 and index 2: returns on loop_count 4 at any event, on
        // loop_count 3 at event 2 or later, or on any answer with playing false. Callers must
        // therefore check playing themselves.
        if (progress &&
            (!progress->value("playing", false) || progress->value("loop_count", 0) > iteration ||
             (progress->value("loop_count", 0) == iteration &&
              progress->value("event_index", 0u) >= index)))
            return progress;
        std::this_thread::sleep_for(50ms);
    }
    // nullopt only at the deadline; failed requests are retried until then.
    return std::nullopt;
}

// The macro ends on the right; from there every iteration starts with a 200 px move.
void park_pointer(Display* display) {
    // Screen -1 means the current screen. XSync waits until the server has handled the move before
    // the pause.
    XTestFakeMotionEvent(display, -1, bench::RIGHT_X, bench::Y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(200ms);
}

void start_looping_playback(ApiClient& api) {
    // The answers are not checked here beyond ApiClient's own tally.
    api.post("/api/load", {{"name", FIDELITY_MACRO}});
    api.post("/api/loop", {{"action", "enable"}});
    api.post("/api/play", Json::object());
    // The worker sets `playing` itself, a moment after the answer.
    for (int i = 0; i < 200; ++i) {
        if (auto progress = api.get("/api/progress"); progress && progress->value("playing", false))
            return;
        std::this_thread::sleep_for(50ms);
    }
}

void stop_playback(ApiClient& api) {
    api.post("/api/stop", Json::object());
    for (int i = 0; i < 100; ++i) {
        auto progress = api.get("/api/progress");
        // The default of true keeps waiting on an answer without playing; the wait lasts up to 100
        // × 50 ms = 5 s.
        if (progress && !progress->value("playing", true)) break;
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);  // the worker ends at its next check
}

// A looping playback with no other traffic, until `iterations` complete iterations ran.
bench::IterationFigures quiet_playback(ApiClient& api, bench::MotionObserver& observer,
                                       Display* display) {
    // Parking first means the first iteration starts from the same position as every later one.
    park_pointer(display);
    // Arming before play captures the first iteration's motion.
    observer.arm();
    start_looping_playback(api);
    // The result is ignored: the playback is stopped whether or not the count was reached within
    // 80 s.
    wait_for_progress(api, QUIET_ITERATIONS + 1, 0, seconds(20 * QUIET_ITERATIONS));
    stop_playback(api);
    // Turns the motion seen while armed into one figure per iteration.
    return bench::iteration_figures(observer.disarm());
}

// Written only by conduct on the main thread and read after it returns.
struct ConductorCounts {
    long iterations = 0;
    long recordings = 0;
    long recorded_events = 0;
    // Total wall time from each record start until after its stop.
    double recording_s = 0;
    // When each cycle (an iteration with its recording saved and the macro reloaded) ended.
    std::vector<steady_clock::time_point> cycle_ends;
};

// Starts a recording early in every iteration and ends it, saved, near the iteration's end,
// then loads the fidelity macro for the next iteration.
void conduct(ApiClient& api, Choreography& choreography, steady_clock::time_point until,
             ConductorCounts& counts, Tally& tally) {
    // Starting from the current loop_count makes the first awaited iteration the next one to
    // begin.
    int iteration = 0;
    if (auto progress = api.get("/api/progress")) iteration = progress->value("loop_count", 0);
    while (steady_clock::now() < until) {
        ++iteration;
        // Waiting for event 2 starts the recording early in the iteration, after its first moves.
        auto progress = wait_for_progress(api, iteration, 2, seconds(30));
        // A stopped playback or a 30 s timeout ends the conducting early with an error; main still
        // stops and measures as usual.
        if (!progress || !progress->value("playing", false)) {
            tally.error("the looping playback is not running");
            return;
        }
        // Resyncs to the actual count in case the loop moved on further than expected.
        iteration = progress->value("loop_count", iteration);
        ++counts.iterations;
        const auto recording_start = steady_clock::now();
        {
            // Setting the flag under the lock after record start means a library client never sees
            // the window open before recording runs.
            std::lock_guard lock(choreography.mutex);
            api.post("/api/record", {{"action", "start"}});
            choreography.recording_window = true;
        }
        // Stops 10 events before the iteration's end, so the recording spans most of it. A timeout
        // just proceeds.
        wait_for_progress(api, iteration, bench::MOVES - 10, seconds(30));
        // The lock is held to the end of the loop body, so no library client can load between
        // closing the window and reloading the fidelity macro.
        std::lock_guard lock(choreography.mutex);
        choreography.recording_window = false;
        if (auto status = api.post("/api/record", {{"action", "stop"}})) {
            ++counts.recordings;
            counts.recorded_events += status->value("event_count", 0);
            // The default of true also counts an answer without the recording field as an error.
            if (status->value("recording", true)) tally.error("recording still running after stop");
        }
        counts.recording_s += seconds_since(recording_start);
        // A refused save, for example of an empty recording, counts as a refusal.
        if (auto saved = api.post("/api/save", {{"name", RECORDING_MACRO}});
            saved && saved->value("success", false) != true)
            ++tally.refusals;
        // Needed because a recording replaces the event list that the next iteration would play.
        if (auto loaded = api.post("/api/load", {{"name", FIDELITY_MACRO}});
            loaded && loaded->value("success", false) != true)
            tally.error("reload of the fidelity macro failed");
        // These times set the end of the warm-up in main.
        counts.cycle_ends.push_back(steady_clock::now());
    }
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// Averages samples in [from_s, to_s), skipping unreadable ones; returns 0 when none fall inside.
double mean_rss_kib(const std::vector<MemorySample>& samples, double from_s, double to_s) {
    double sum = 0;
    int count = 0;
    for (const MemorySample& sample : samples)
        if (sample.at_s >= from_s && sample.at_s < to_s && sample.rss_kib > 0) {
            sum += static_cast<double>(sample.rss_kib);
            ++count;
        }
    return count > 0 ? sum / count : 0;
}

// Least-squares slope of resident memory after `from_s`, in KiB per minute.
double rss_slope_kib_per_min(const std::vector<MemorySample>& samples, double from_s) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const MemorySample& sample : samples) {
        if (sample.at_s < from_s || sample.rss_kib <= 0) continue;
        // x in minutes makes the slope KiB per minute.
        const double x = sample.at_s / 60, y = static_cast<double>(sample.rss_kib);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double denominator = n * sxx - sx * sx;
    // Fewer than three points, or all at one time, give a slope of 0.
    return n >= 3 && denominator != 0 ? (n * sxy - sx * sy) / denominator : 0;
}

void print_figures(const char* what, const bench::IterationFigures& result) {
    std::printf("%s: %zu iterations, %d incomplete runs of updates; figures", what,
                result.figures.size(), result.incomplete);
    for (double figure : result.figures) std::printf(" %.4f", figure);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Non-numeric text reads as 0 and is raised to the 10 s minimum.
    const double soak_s = argc > 1 ? std::max(10.0, std::atof(argv[1])) : 600;
    const std::string program = argc > 2 ? argv[2] : KESTROVA_BINARY;
    // Ignoring SIGPIPE turns a write to a connection the program closed into an error instead of
    // ending the bench.
    signal(SIGPIPE, SIG_IGN);

    program_port = testing::free_loopback_port();
    // Declared first, so it is destroyed last: the program is killed, then Xvfb, then the folder
    // is removed.
    bench::TemporaryHome home("kestrova-soak");
    testing::XvfbServer xvfb;
    // Written before the program starts, so the macro is already in its library folder under HOME.
    write_fidelity_macro(home.macros_dir());
    const fs::path log = home.path() / "program.log";
    // HOME points at the temporary folder that holds macros_dir; nullopt entries are removed from
    // the child's environment.
    bench::ProgramProcess kestrova(program,
                                   {{"HOME", home.path().string()},
                                    {"XDG_RUNTIME_DIR", home.runtime_dir().string()},
                                    {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                    {"WAYLAND_DISPLAY", std::nullopt},
                                    {"KESTROVA_BROWSER", "/bin/true"},
                                    {"KESTROVA_UPDATE_URL", ""},
                                    {"KESTROVA_PORT", std::to_string(program_port)}},
                                   log);
    // Needs both a listening port and a 200 from /api/status, each within 30 s.
    if (!testing::wait_until_listening(kestrova.pid(), program_port, seconds(30)) ||
        !bench::wait_for_http(program_port, "/api/status", seconds(30))) {
        std::fprintf(stderr, "the program did not answer on port %d (log %s)\n", program_port,
                     log.c_str());
        return 1;
    }
    // The input hooks start 2 s after the server.
    std::this_thread::sleep_for(3s);

    Display* display = XOpenDisplay(xvfb.display_name().c_str());
    if (display == nullptr) return 1;
    bench::MotionObserver observer;
    // Moves the pointer between x 10 and 11 until the observer has seen motion, for at most 200 ×
    // 20 ms = 4 s; the outcome is not checked.
    for (int i = 0; i < 200 && observer.seen() == 0; ++i) {
        XTestFakeMotionEvent(display, -1, 10 + i % 2, 10, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(20ms);
    }

    Tally conductor_tally;
    // The conductor's tally is merged after the traffic count, so its requests are reported
    // separately.
    ApiClient conductor(conductor_tally);
    std::printf("soak of %.0f s, program pid %d, display %s\n", soak_s, kestrova.pid(),
                xvfb.display_name().c_str());
    std::fflush(stdout);

    // First half of the quiet baseline, taken before any other traffic.
    const auto quiet_before = quiet_playback(conductor, observer, display);
    print_figures("quiet before", quiet_before);

    std::atomic<bool> running{true};
    std::vector<MemorySample> samples;
    std::mutex samples_mutex;
    const auto soak_start = steady_clock::now();
    // Samples are timed from soak_start, like cycle_ends, so the warm-up end can be compared with
    // them.
    std::thread sampler(memory_sampler, kestrova.pid(), std::cref(running), soak_start,
                        std::ref(samples), std::ref(samples_mutex));
    // The CPU baseline is taken after the quiet run, so the figure covers only the soak.
    const double cpu_before_s = bench::cpu_seconds(kestrova.pid());

    park_pointer(display);
    observer.arm();
    start_looping_playback(conductor);
    Choreography choreography;
    constexpr int LIBRARY_CLIENTS = 2, POLLERS = 2;
    // Layout: pollers at [0, 2), library clients at [2, 4), then the settings client, then the
    // page client: six tallies.
    std::vector<Tally> tallies(LIBRARY_CLIENTS + POLLERS + 2);
    std::vector<std::thread> clients;
    for (int i = 0; i < POLLERS; ++i)
        clients.emplace_back(status_poller, std::cref(running), std::ref(tallies[i]));
    for (int i = 0; i < LIBRARY_CLIENTS; ++i)
        clients.emplace_back(library_client, i, std::cref(running), std::ref(choreography),
                             std::ref(tallies[POLLERS + i]));
    clients.emplace_back(settings_client, std::cref(running),
                         std::ref(tallies[POLLERS + LIBRARY_CLIENTS]));
    clients.emplace_back(page_client, std::cref(running),
                         std::ref(tallies[POLLERS + LIBRARY_CLIENTS + 1]));

    ConductorCounts counts;
    // Once a minute prints the latest sample, plus the threads past 20 switches against all
    // threads (threshold -1). It checks running every 100 ms so it ends promptly.
    std::thread progress_printer([&] {
        for (int minute = 1; running; ++minute) {
            for (int i = 0; i < 600 && running; ++i) std::this_thread::sleep_for(100ms);
            if (!running) break;
            std::lock_guard lock(samples_mutex);
            std::printf("  %3d s: resident %ld KiB, %d of %d threads have worked\n",
                        static_cast<int>(seconds_since(soak_start)),
                        samples.empty() ? -1L : samples.back().rss_kib,
                        bench::busy_thread_count(kestrova.pid(), 20),
                        bench::busy_thread_count(kestrova.pid(), -1));
            std::fflush(stdout);
        }
    });
    // Runs on the main thread and returns once soak_s has passed since soak_start, or earlier on
    // error.
    conduct(conductor, choreography,
            soak_start + duration_cast<steady_clock::duration>(duration<double>(soak_s)), counts,
            conductor_tally);
    // Traffic stops before the playback does, so the during-soak figures cover a playback under
    // load.
    running = false;
    for (std::thread& client : clients) client.join();
    const double soak_wall_s = seconds_since(soak_start);
    // Percent of one core: for example, 30 CPU seconds over a 600 s soak gives 5 %.
    const double cpu_percent =
        100 * (bench::cpu_seconds(kestrova.pid()) - cpu_before_s) / soak_wall_s;
    sampler.join();
    progress_printer.join();
    // Stopping disarms nothing itself; the observer's motion so far becomes the during-soak
    // figures.
    stop_playback(conductor);
    const auto during = bench::iteration_figures(observer.disarm());
    print_figures("during soak", during);

    // Second half of the quiet baseline, after the traffic.
    const auto quiet_after = quiet_playback(conductor, observer, display);
    print_figures("quiet after", quiet_after);
    // Checked after all runs, so the program ending at any point fails the error row.
    const bool still_running = kestrova.running();

    Tally total;
    for (const Tally& tally : tallies) total.merge(tally);
    // Taken before the conductor's tally is merged, giving the traffic clients' share alone.
    const long traffic_requests = total.requests;
    total.merge(conductor_tally);

    std::vector<double> quiet = quiet_before.figures;
    quiet.insert(quiet.end(), quiet_after.figures.begin(), quiet_after.figures.end());
    // Both quiet runs are pooled into one median baseline.
    const double quiet_figure = bench::median(quiet);
    const double soak_figure = bench::median(during.figures);
    const double soak_worst = during.figures.empty()
                                  ? 0
                                  : *std::max_element(during.figures.begin(), during.figures.end());

    // Warm-up is over once every kind of request, a whole loop iteration, a recording, its
    // save and the reload have all been served twice; growth is measured from there.
    constexpr std::size_t WARM_UP_CYCLES = 2;
    // More than two cycles are required; cycle_ends[1] is the end of the second cycle.
    const bool warmed_up = counts.cycle_ends.size() > WARM_UP_CYCLES;
    // Without a warm-up, warmup_s equals the whole soak, so the window is 0 and the memory rows
    // fail.
    const double warmup_s =
        warmed_up ? duration<double>(counts.cycle_ends[WARM_UP_CYCLES - 1] - soak_start).count()
                  : soak_wall_s;
    // Example: a 600 s soak with warm-up ending at 40 s gives min(30, 560 / 4) = 30 s.
    const double window_s = std::min(30.0, (soak_wall_s - warmup_s) / 4);
    const double after_warmup_kib =
        warmed_up ? mean_rss_kib(samples, warmup_s, warmup_s + window_s) : 0;
    // The upper bound of soak_wall_s + 1 includes samples taken right at the end.
    const double end_kib = mean_rss_kib(samples, soak_wall_s - window_s, soak_wall_s + 1);
    long peak_kib = 0;
    for (const MemorySample& sample : samples) peak_kib = std::max(peak_kib, sample.rss_kib);
    const double slope = rss_slope_kib_per_min(samples, warmup_s);
    // Measured from the soak's midpoint, whatever the warm-up.
    const double last_half_slope = rss_slope_kib_per_min(samples, soak_wall_s / 2);

    std::printf(
        "\nsoak %.0f s: %ld requests from %d clients (%.0f per s) plus %ld by the conductor\n",
        soak_wall_s, traffic_requests, static_cast<int>(tallies.size()),
        static_cast<double>(traffic_requests) / soak_wall_s, total.requests - traffic_requests);
    std::printf("errors %ld, documented refusals %ld\n", total.errors, total.refusals);
    for (const auto& what : total.first_errors) std::printf("  error: %s\n", what.c_str());
    std::printf("GET /api/status latency: median %.2f ms, p99 %.2f ms, max %.2f ms (%zu polls)\n",
                percentile(total.status_latency_ms, 0.5), percentile(total.status_latency_ms, 0.99),
                percentile(total.status_latency_ms, 1.0), total.status_latency_ms.size());
    std::printf(
        "loop iterations %ld, recordings %ld (%.0f events each on average), recording "
        "ran %.0f %% of the soak\n",
        counts.iterations, counts.recordings,
        counts.recordings > 0 ? static_cast<double>(counts.recorded_events) / counts.recordings : 0,
        100 * counts.recording_s / soak_wall_s);
    std::printf("program CPU during the soak: %.1f %% of a core\n", cpu_percent);
    std::printf(
        "resident memory: %.0f KiB after warm-up (%zu cycles, %.1f s), %.0f KiB at the end, "
        "peak %ld KiB, slope after warm-up %+.1f KiB/min, over the last half %+.1f KiB/min\n",
        after_warmup_kib, WARM_UP_CYCLES, warmup_s, end_kib, peak_kib, slope, last_half_slope);
    std::printf("resident memory samples (s: KiB):");
    // A step of samples / 20 prints about 20 samples; 600 samples print every 30th.
    for (std::size_t i = 0; i < samples.size(); i += std::max<std::size_t>(1, samples.size() / 20))
        std::printf(" %.0f:%ld", samples[i].at_s, samples[i].rss_kib);
    std::printf(
        "\nplayback fidelity: quiet %.4f (%zu iterations), during soak median %.4f, "
        "worst %.4f (%zu iterations, %d incomplete)\n",
        quiet_figure, quiet.size(), soak_figure, soak_worst, during.figures.size(),
        during.incomplete);
    if (!still_running) std::printf("the program is no longer running (log %s)\n", log.c_str());

    const std::string label = "soak " + std::to_string(static_cast<int>(soak_wall_s)) + " s: ";
    // Fails on any error or if the program is no longer running.
    bench::print_result(label + "request errors (refusals apart)",
                        std::to_string(total.errors) + " of " + std::to_string(total.requests),
                        std::to_string(total.refusals) + " refusals", "-", "0",
                        total.errors == 0 && still_running);
    // Example: 50.0 MiB after warm-up and 50.8 MiB at the end give 1.016, which passes the 1.02
    // limit.
    const double growth_ratio = after_warmup_kib > 0 ? end_kib / after_warmup_kib : 0;
    bench::print_result(
        label + "resident memory, end / after warm-up", bench::format("%.1f MiB", end_kib / 1024),
        bench::format("%.1f MiB", after_warmup_kib / 1024), bench::format("%.3f", growth_ratio),
        "<= 1.02 (no growth)", after_warmup_kib > 0 && growth_ratio <= 1.02);
    // Also fails when the warm-up never completed.
    bench::print_result(label + "resident memory growth over the last half",
                        bench::format("%+.0f KiB/min", last_half_slope), "-", "-", "<= 20 KiB/min",
                        warmed_up && last_half_slope <= 20);
    // Example: quiet 0.0100 and soak 0.01002 give 1.002, which still passes.
    const double fidelity_ratio = quiet_figure > 0 ? soak_figure / quiet_figure : 0;
    bench::print_result(label + "playback fidelity during soak / quiet (same run)",
                        bench::format("%.4f", soak_figure),
                        bench::format("quiet %.4f", quiet_figure),
                        bench::format("%.4f", fidelity_ratio), "<= 1.002",
                        !during.figures.empty() && !quiet.empty() && fidelity_ratio <= 1.002);
    // After this, the destructors kill the program, stop Xvfb and remove the folder.
    XCloseDisplay(display);
    return 0;
}
