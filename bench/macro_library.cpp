// The macro library at the scale of long recordings: 30 one-hour macros (72,000 moves
// each, written here through save_macro into a temporary data folder). Listing them cold
// and warm, loading one and saving one, each against a plain nlohmann::ordered_json parse
// or dump of the same file in the same run.
//
//   macro_library [macros] [moves per macro]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/app_paths.h"
#include "engine/app_state.h"
#include "platform/file_reader.h"
#include "library/json_file.h"
#include "library/macro_files.h"
#include "result_line.h"

using namespace kestrova;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A recording as the recorder writes it: a move every 50 ms or so, whole-pixel
// coordinates, timestamps in seconds from the start with a real clock's digits.
EventList one_hour_of_moves(int moves, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(-40, 40);
    std::uniform_real_distribution<double> gap_s(0.0500001, 0.0519999);
    EventList events;
    events.reserve(static_cast<std::size_t>(moves));
    int x = 960;
    int y = 540;
    double timestamp = 0.0;
    for (int i = 0; i < moves; ++i) {
        x = std::clamp(x + step(random), 0, 1919);
        y = std::clamp(y + step(random), 0, 1079);
        timestamp += gap_s(random);
        Json event;
        event["type"] = "move";
        event["x"] = x;
        event["y"] = y;
        event["timestamp"] = timestamp;
        events.push_back(std::move(event));
    }
    return events;
}

void set_events(EventList events) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    state.recorded_events = std::make_shared<EventList>(std::move(events));
}

AppPaths paths_under(const fs::path& root) {
    AppPaths paths;
    paths.BASE_DIR = root / "resources";
    paths.USER_DATA_DIR = root / "data";
    paths.MACROS_DIR = paths.USER_DATA_DIR / "saved_macros";
    paths.KEYBINDS_FILE = paths.USER_DATA_DIR / "keybinds.json";
    return paths;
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

std::string ms(double seconds) {
    return bench::format("%.1f ms", seconds * 1000.0);
}

std::string ratio(double value) {
    return bench::format("%.3f", value);
}

// The listing keeps a summary only for a file that had been left alone a while before it
// was read (file times tick coarsely); files as a user has them were written long ago.
void wait_until_files_settle(const fs::path& folder) {
    std::int64_t newest_ns = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const auto file = platform::FileReader::open_if_present(entry.path());
        if (file) newest_ns = std::max({newest_ns, file->version().changed_ns,
                                        file->version().modified_ns});
    }
    const double settled_s = static_cast<double>(newest_ns) / 1e9 + 2.5;
    while (wall_clock_seconds() < settled_s)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Console lines from load_macro would bury the results; they go to /dev/null meanwhile.
class QuietConsole {
  public:
    QuietConsole() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietConsole() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

  private:
    int saved_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const int macro_count = argc > 1 ? std::atoi(argv[1]) : 30;
    const int moves = argc > 2 ? std::atoi(argv[2]) : 72000;
    const fs::path root =
        fs::temp_directory_path() / ("kestrova-bench-library-" + std::to_string(getpid()));
    fs::remove_all(root);
    // Two folders holding the same files (hard links): the listing forgets the summaries of
    // one folder when it lists the other, so alternating between them lists cold each time.
    // Loads and saves happen in a third, so the listed folders keep their 30 files.
    const AppPaths first = paths_under(root / "first");
    const AppPaths second = paths_under(root / "second");
    const AppPaths work = paths_under(root / "work");
    for (const AppPaths& paths : {first, second, work}) fs::create_directories(paths.MACROS_DIR);
    set_app_paths(first);

    std::printf("writing %d macros of %d moves into %s\n", macro_count, moves, root.c_str());
    std::fflush(stdout);
    for (int i = 0; i < macro_count; ++i) {
        set_events(one_hour_of_moves(moves, static_cast<unsigned>(i)));
        const std::string name = "recording " + std::to_string(i + 1);
        if (!save_macro(name)) return 1;
        for (const AppPaths& paths : {second, work})
            fs::create_hard_link(first.MACROS_DIR / (name + ".json"),
                                 paths.MACROS_DIR / (name + ".json"));
    }
    const fs::path one_file = first.MACROS_DIR / "recording 1.json";
    const std::string one_text = read_whole_file(one_file);
    std::printf("one macro file: %.2f MB\n", static_cast<double>(one_text.size()) / 1e6);
    wait_until_files_settle(first.MACROS_DIR);

    const int rounds = 7;
    std::vector<double> plain_parse_s, plain_dump_s, cold_s, warm_s, load_s, save_s, write_s;
    Json parsed = Json::parse(one_text);
    {
        QuietConsole quiet;
        for (int round = 0; round < rounds; ++round) {
            plain_parse_s.push_back(seconds_of([&] { Json value = Json::parse(one_text); }));
            plain_dump_s.push_back(seconds_of([&] { (void)parsed.dump(2, ' ', true); }));

            set_app_paths(round % 2 == 0 ? second : first);
            Json listing;
            cold_s.push_back(seconds_of([&] { listing = list_macros(); }));
            if (listing.size() != static_cast<std::size_t>(macro_count)) return 1;
            for (int warm = 0; warm < 3; ++warm)
                warm_s.push_back(seconds_of([&] { listing = list_macros(); }));

            set_app_paths(work);
            const std::string name = "recording " + std::to_string(round % macro_count + 1);
            bool loaded = false;
            load_s.push_back(seconds_of([&] { loaded = load_macro(name); }));
            if (!loaded) return 1;
            bool saved = false;
            save_s.push_back(seconds_of([&] { saved = save_macro("saved again"); }));
            if (!saved) return 1;
            const std::string text = to_file_layout(parsed);
            write_s.push_back(
                seconds_of([&] { write_file_atomically(work.MACROS_DIR / "written.json", text); }));
        }
    }
    fs::remove_all(root);

    const double parse = median(plain_parse_s);
    const double dump = median(plain_dump_s);
    const double cold = median(cold_s);
    const double warm = median(warm_s);
    const double load = median(load_s);
    const double save = median(save_s);
    const double cold_per_file = cold / macro_count;
    std::printf("plain parse %s, plain dump %s, cold listing %s, warm listing %s, load %s, "
                "save %s (of which the atomic write of the bytes alone %s)\n",
                ms(parse).c_str(), ms(dump).c_str(), ms(cold).c_str(), ms(warm).c_str(),
                ms(load).c_str(), ms(save).c_str(), ms(median(write_s)).c_str());

    const std::string files = std::to_string(macro_count) + " one-hour macros";
    bench::print_result("macro listing, cold, per file (" + files + ")", ms(cold_per_file),
                        "plain parse " + ms(parse), ratio(cold_per_file / parse), "<= 1.0",
                        cold_per_file <= parse);
    bench::print_result("macro listing, warm (" + files + ")", ms(warm),
                        "cold listing " + ms(cold), ratio(warm / cold), "<= 0.05",
                        warm <= 0.05 * cold);
    bench::print_result("macro load (one-hour macro, " + std::to_string(moves) + " moves)",
                        ms(load), "plain parse " + ms(parse), ratio(load / parse), "<= 2.0",
                        load <= 2.0 * parse);
    bench::print_result("macro save (one-hour macro, " + std::to_string(moves) + " moves)",
                        ms(save), "plain dump " + ms(dump), ratio(save / dump), "<= 1.5",
                        save <= 1.5 * dump);
    return 0;
}
