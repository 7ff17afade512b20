// Playback fidelity under a private Xvfb: a macro of 100 moves of 200 px, 50 ms apart, at
// the initial settings, replayed through XTEST while a bare RECORD client collects the X
// server's timestamp of every pointer update. The figure is the time from the first to the last
// update divided by the sum of the macro's own waits and path steps in between (1.000 is exact).
// The program's waits (absolute timeline, lowered timer slack) are measured against a naive
// replay with plain relative sleeps, in the same run, on the same server, alternating.
//
//   playback_fidelity [rounds]      (default 3 rounds of each)
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "fidelity_macro.h"
#include "motion_observer.h"
#include "platform/backend.h"
#include "result_line.h"
#include "support/xvfb_server.h"
#include "timed_pointer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono;
using namespace kestrova;

using bench::IDEAL_S;
using bench::MOVES;
using bench::RIGHT_X;
using bench::UPDATES_PER_MOVE;
using bench::Y;

// Returns the CPU seconds used by the calling thread alone; replay calls it inside the worker
// thread, so only the playback thread's own work is counted.
double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Returns user plus system CPU seconds summed over every thread of this process, which includes
// any threads playback starts besides the worker.
double process_cpu_s() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Holds one replay's figures: updates and span_s come from the observer's server timestamps,
// worker_span_s from the steady_clock times collected through TimedPointer, and figure is span_s
// divided by IDEAL_S.
struct Result {
    size_t updates = 0;
    double span_s = 0;
    double worker_span_s = 0;
    double figure = 0;
    double worker_cpu_percent = 0;
    double process_cpu_percent = 0;
};

// Needs recorded_events and the playback wait function set beforehand, as main does. The steps run
// in order: park the pointer, arm, play on a fresh thread, nudge, disarm.
Result replay(Display* display, bench::MotionObserver& observer) {
    // The parking move is sent and synced, then left 200 ms to settle, before arming, so it is not
    // among the collected timestamps.
    XTestFakeMotionEvent(display, -1, RIGHT_X, Y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(200ms);
    observer.arm();

    std::vector<steady_clock::time_point> moves;
    moves.reserve(MOVES * UPDATES_PER_MOVE);
    // The factory captures the local moves vector by reference, so each TimedPointer created
    // during this call is handed that vector.
    set_pointer_controller_factory(
        [&moves] { return std::make_unique<bench::TimedPointer>(moves); });
    double worker_cpu_s = 0, wall_s = 0;
    const double process_before_s = process_cpu_s();
    // The worker reads its thread CPU time and wall clock inside itself; join must come before
    // wall_s and worker_cpu_s are read.
    std::thread worker([&] {
        const double cpu_before = thread_cpu_s();
        const auto start = steady_clock::now();
        play_macro();
        wall_s = duration<double>(steady_clock::now() - start).count();
        worker_cpu_s = thread_cpu_s() - cpu_before;
    });
    worker.join();
    const double process_s = process_cpu_s() - process_before_s;
    std::this_thread::sleep_for(200ms);
    // Nudges the server into flushing what RECORD still holds.
    XTestFakeMotionEvent(display, -1, 10, 10, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(200ms);
    // The nudge is the last motion sent, so its timestamp is the one dropped here.
    auto times = observer.disarm();
    if (!times.empty()) times.pop_back();  // the nudge

    Result result;
    result.updates = times.size();
    // Server timestamps are in milliseconds: first 1000 and last 6050 give a span of 5.050 s, and
    // if IDEAL_S were 5.0 the figure would be 1.010.
    if (times.size() >= 2) result.span_s = static_cast<double>(times.back() - times.front()) / 1000;
    result.figure = result.span_s / IDEAL_S;
    if (moves.size() >= 2)
        result.worker_span_s = duration<double>(moves.back() - moves.front()).count();
    // Both percentages are of one core over the worker's wall time, so the process figure also
    // counts the other threads' work during playback.
    result.worker_cpu_percent = 100 * worker_cpu_s / wall_s;
    result.process_cpu_percent = 100 * process_s / wall_s;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or zero argument gives atoi 0, which is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // With SIGPIPE ignored, a write to a closed pipe or socket returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    kestrova::testing::XvfbServer xvfb;
    Display* display = XOpenDisplay(xvfb.display_name().c_str());
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the Xvfb display\n");
        return 1;
    }
    bench::MotionObserver observer;
    // Sends up to 200 motions 20 ms apart until the observer reports one. Alternating x between 10
    // and 11 makes every event an actual change of position.
    for (int i = 0; i < 200 && observer.seen() == 0; ++i) {
        XTestFakeMotionEvent(display, -1, 10 + i % 2, 10, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(20ms);
    }
    if (observer.seen() == 0) {
        std::fprintf(stderr, "the RECORD observer never saw motion\n");
        return 1;
    }

    // Both variants replay this same list, stored once before any round.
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
    // The order is relied on later: medians[0] is read as the naive variant and medians[1] as the
    // program's.
    std::vector<Variant> variants = {
        {"naive relative sleeps",
         [](double seconds) { std::this_thread::sleep_for(duration<double>(seconds)); },
         {}},
        {"program (absolute timeline)", nullptr, {}},
    };
    std::printf("ideal span %.3f s, %d updates expected\n", IDEAL_S, MOVES * UPDATES_PER_MOVE);
    // Variants alternate within each round, so both meet the server under similar conditions
    // through the run.
    for (int round = 0; round < rounds; ++round) {
        for (Variant& variant : variants) {
            set_playback_wait_function(variant.wait);
            const Result r = replay(display, observer);
            variant.results.push_back(r);
            std::printf(
                "round %d  %-28s updates %4zu  span %.4f s (worker side %.4f s)  figure %.4f  "
                "worker CPU %.2f %%  process CPU %.2f %%\n",
                round + 1, variant.name, r.updates, r.span_s, r.worker_span_s, r.figure,
                r.worker_cpu_percent, r.process_cpu_percent);
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians over %d rounds\n", rounds);
    std::vector<double> medians, worker_medians;
    for (const Variant& variant : variants) {
        std::vector<double> figures, worker_cpu;
        for (const Result& r : variant.results) {
            figures.push_back(r.figure);
            worker_cpu.push_back(r.worker_cpu_percent);
        }
        medians.push_back(bench::median(figures));
        worker_medians.push_back(bench::median(worker_cpu));
        std::printf("  %-28s figure %.4f  worker CPU %.2f %% of a core\n", variant.name,
                    medians.back(), worker_medians.back());
    }
    // Only the program's median decides the pass at 1.002; the naive median is printed beside it
    // for comparison.
    const double program = medians[1], naive = medians[0];
    bench::print_result("playback fidelity: span / ideal (100 moves, X server clock)",
                        bench::format("%.4f", program), bench::format("naive sleeps %.4f", naive),
                        bench::format("%.4f", program), "<= 1.002", program <= 1.002);
    // The CPU target is checked on the program variant's median worker CPU only.
    bench::print_result("playback worker CPU, % of a core",
                        bench::format("%.2f %%", worker_medians[1]), "-", "-", "< 5 %",
                        worker_medians[1] < 5);
    XCloseDisplay(display);
    return 0;
}
