// Playback fidelity of the Windows program, run under Wine (scripts/wine-session): the same
// macro as the Linux benchmark (100 moves of 200 px, 50 ms apart, initial settings), replayed
// through the Windows pointer controller while a low-level mouse hook keeps the system's
// timestamp of every pointer update. The figure is the time from the first to the last
// update divided by the macro's own waits and path steps in between (1.000 is exact); the
// program's waits are measured against a naive replay with plain relative sleeps, in the
// same run, alternating. Wine is not Windows: this shows the program's own timing on this
// machine through Wine's timers, not what a Windows PC does.
//
//   playback_fidelity_windows.exe [rounds]      (default 3 rounds of each)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "fidelity_macro.h"
#include "motion_observer.h"
#include "platform/backend.h"
#include "result_line.h"
#include "timed_pointer.h"

namespace {

using namespace std::chrono;
using namespace kestrova;

using bench::IDEAL_S;
using bench::MOVES;
using bench::RIGHT_X;
using bench::UPDATES_PER_MOVE;
using bench::Y;

double seconds_of(const FILETIME& time) {
    return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime) *
           1e-7;
}

double thread_cpu_s() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    return seconds_of(kernel) + seconds_of(user);
}

struct Result {
    size_t updates = 0;
    double span_s = 0;         // by the hook's timestamps
    double worker_span_s = 0;  // by the worker's own clock
    double figure = 0;
    double worker_cpu_percent = 0;
};

void put_pointer_at(int x, int y) {
    auto pointer = platform::create_pointer_controller();
    pointer->move_to(x, y);
}

Result replay(bench::MotionObserver& observer) {
    put_pointer_at(RIGHT_X, Y);
    std::this_thread::sleep_for(200ms);
    observer.arm();

    std::vector<steady_clock::time_point> moves;
    moves.reserve(MOVES * UPDATES_PER_MOVE);
    set_pointer_controller_factory(
        [&moves] { return std::make_unique<bench::TimedPointer>(moves); });
    double worker_cpu_s = 0, wall_s = 0;
    std::thread worker([&] {
        const double cpu_before = thread_cpu_s();
        const auto start = steady_clock::now();
        play_macro();
        wall_s = duration<double>(steady_clock::now() - start).count();
        worker_cpu_s = thread_cpu_s() - cpu_before;
    });
    worker.join();
    std::this_thread::sleep_for(200ms);
    auto times = observer.disarm();

    Result result;
    result.updates = times.size();
    if (times.size() >= 2) result.span_s = static_cast<double>(times.back() - times.front()) / 1000;
    if (moves.size() >= 2)
        result.worker_span_s = duration<double>(moves.back() - moves.front()).count();
    // Without hook timestamps for every update, the worker's clock has to do.
    const bool hook_saw_all = times.size() == static_cast<size_t>(MOVES * UPDATES_PER_MOVE);
    result.figure = (hook_saw_all ? result.span_s : result.worker_span_s) / IDEAL_S;
    result.worker_cpu_percent = wall_s > 0 ? 100 * worker_cpu_s / wall_s : 0;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bench::MotionObserver observer;
    const EventList events = bench::fidelity_events();
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events = std::make_shared<EventList>(events);
    }

    struct Variant {
        const char* name;
        WaitFunction wait;
        std::vector<Result> results;
    };
    std::vector<Variant> variants = {
        {"naive relative sleeps",
         [](double seconds) { std::this_thread::sleep_for(duration<double>(seconds)); },
         {}},
        {"program (absolute timeline)", nullptr, {}},
    };
    std::printf("ideal span %.3f s, %d updates expected\n", IDEAL_S, MOVES * UPDATES_PER_MOVE);
    bool hook_clock = true;
    for (int round = 0; round < rounds; ++round) {
        for (Variant& variant : variants) {
            set_playback_wait_function(variant.wait);
            const Result r = replay(observer);
            variant.results.push_back(r);
            if (r.updates != static_cast<size_t>(MOVES * UPDATES_PER_MOVE)) hook_clock = false;
            std::printf(
                "round %d  %-28s hook updates %4zu  span %.4f s (worker side %.4f s)  figure "
                "%.4f  worker CPU %.2f %%\n",
                round + 1, variant.name, r.updates, r.span_s, r.worker_span_s, r.figure,
                r.worker_cpu_percent);
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians over %d rounds\n", rounds);
    std::vector<double> medians;
    for (const Variant& variant : variants) {
        std::vector<double> figures;
        for (const Result& r : variant.results) figures.push_back(r.figure);
        medians.push_back(bench::median(figures));
        std::printf("  %-28s figure %.4f\n", variant.name, medians.back());
    }
    const double program = medians[1], naive = medians[0];
    bench::print_result(std::string("playback fidelity under Wine: span / ideal (100 moves, ") +
                            (hook_clock ? "hook timestamps)" : "worker clock)"),
                        bench::format("%.4f", program), bench::format("naive sleeps %.4f", naive),
                        bench::format("%.4f", program), "<= 1.002", program <= 1.002);
    return 0;
}
