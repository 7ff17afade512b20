// GET and POST /api/events with a one-hour macro (72,000 events, a move every 50 ms or so
// and a click every 30 s, timestamps with a real clock's digits), each request timed from
// the client's first byte to the answer's last through the server in this process, against
// a plain nlohmann::ordered_json parse of the same body in the same run.
//
//   events_route [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control/http_server.h"
#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "result_line.h"
#include "support/http_client.h"

using namespace kestrova;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr double TARGET_RATIO = 2.0;

Json one_hour_of_events() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> step(-40, 40);
    std::uniform_real_distribution<double> gap_s(0.0500001, 0.0519999);
    Json events = Json::array();
    int x = 960;
    int y = 540;
    double timestamp = 3.0;
    for (int i = 0; events.size() < 72000; ++i) {
        x = std::clamp(x + step(random), 0, 1919);
        y = std::clamp(y + step(random), 0, 1079);
        timestamp += gap_s(random);
        if (i % 600 == 599) {
            for (const char* type : {"click_press", "click_release"})
                events.push_back({{"type", type},
                                  {"x", x},
                                  {"y", y},
                                  {"button", "Button.left"},
                                  {"timestamp", timestamp += 0.02}});
        } else {
            events.push_back({{"type", "move"}, {"x", x}, {"y", y}, {"timestamp", timestamp}});
        }
    }
    return events;
}

template <class Work>
double seconds_of(Work&& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(const char* what, const std::vector<double>& route_s,
            const std::vector<double>& parse_s, std::size_t bytes) {
    const double ratio = median(route_s) / median(parse_s);
    bench::print_result(std::string(what) + " (one-hour macro, 72000 events, " +
                            bench::format("%.1f MB)", static_cast<double>(bytes) / 1e6),
                        bench::format("%.1f ms", median(route_s) * 1000.0),
                        bench::format("plain parse %.1f ms", median(parse_s) * 1000.0),
                        bench::format("%.3f", ratio), bench::format("<= %.1f", TARGET_RATIO),
                        ratio <= TARGET_RATIO);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    AppPaths paths;
    paths.BASE_DIR = fs::temp_directory_path();
    paths.USER_DATA_DIR = fs::temp_directory_path() / "kestrova-bench-events";
    paths.MACROS_DIR = paths.USER_DATA_DIR / "saved_macros";
    paths.KEYBINDS_FILE = paths.USER_DATA_DIR / "keybinds.json";
    set_app_paths(paths);
    reset_app_state();

    // The events part of the request; each round's request carries the version the round
    // before left, as an editor's Apply does.
    const std::string events_part = R"(,"events":)" + one_hour_of_events().dump() + "}";
    const auto current_version = [] {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        return state.events_version;
    };
    std::string request;
    const auto server = build_http_server({.log_requests = false});
    const int port = server->bind_listening(HTTP_HOST, 0);
    if (port <= 0) {
        std::fprintf(stderr, "cannot bind a loopback port\n");
        return 1;
    }
    std::thread serving([&server] { server->run(); });
    testing::HttpClient client(HTTP_HOST, port, std::chrono::seconds(60));
    client.set_keep_alive(true);

    std::vector<double> post_s;
    std::vector<double> get_s;
    std::vector<double> parse_request_s;
    std::vector<double> parse_answer_s;
    std::string answer;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        request = R"({"version":)" + std::to_string(current_version()) + events_part;
        post_s.push_back(seconds_of([&] {
            const auto result = client.post("/api/events", request);
            failed |= !result || result->status != 200;
        }));
        get_s.push_back(seconds_of([&] {
            const auto result = client.get("/api/events");
            failed |= !result || result->status != 200;
            if (result) answer = result->body;
        }));
        // Only the parse is timed: the value is freed after the clock stops.
        Json parsed;
        parse_request_s.push_back(seconds_of([&] { parsed = Json::parse(request); }));
        failed |= parsed["events"].size() != 72000;
        parsed = Json();
        parse_answer_s.push_back(seconds_of([&] { parsed = Json::parse(answer); }));
        failed |= parsed["events"].size() != 72000;
    }
    server->stop();
    serving.join();
    if (failed) {
        std::fprintf(stderr, "a request to /api/events failed\n");
        return 1;
    }
    std::printf("%d rounds; request %zu bytes, answer %zu bytes\n", rounds, request.size(),
                answer.size());
    report("POST /api/events", post_s, parse_request_s, request.size());
    report("GET /api/events", get_s, parse_answer_s, answer.size());
    return 0;
}
