// Motion flood under a private Xvfb: CPU per motion event of the recording hook path
// (RECORD hook -> recorder with thinning) against a bare RECORD client that only counts,
// both attached to the same server and the same flood in the same run.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/app_state.h"
#include "engine/recorder.h"
#include "platform/backend.h"
#include "platform/x11/record_session.h"
#include "result_line.h"
#include "support/xvfb_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace kestrova;
using namespace std::chrono;

namespace {

double thread_cpu_us(pthread_t thread) {
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0) return -1;
    timespec spent{};
    clock_gettime(clock, &spent);
    return spent.tv_sec * 1e6 + spent.tv_nsec / 1e3;
}

bool has_click(const EventList& events) {
    for (const Event& event : events)
        if (event["type"] == "click_press") return true;
    return false;
}

EventList recorded() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return *state.recorded_events;
}

}  // namespace

int main(int argc, char** argv) {
    const int motions = argc > 1 ? std::atoi(argv[1]) : 200000;
    testing::XvfbServer xvfb;

    std::atomic<long> bare_count{0};
    platform::x11::RecordSession bare(ButtonPress, MotionNotify);
    std::atomic<pthread_t> bare_thread{};
    std::thread bare_runner([&] {
        bare_thread = pthread_self();
        bare.run([&](const xEvent&) { bare_count.fetch_add(1, std::memory_order_relaxed); });
    });

    auto hook = platform::create_mouse_hook();
    std::atomic<pthread_t> hook_thread{};
    std::thread hook_runner([&] {
        hook_thread = pthread_self();
        start_mouse_listener(*hook);
    });

    Display* flooder = XOpenDisplay(xvfb.display_name().c_str());
    if (flooder == nullptr) return 1;
    // Wait until both clients see input, then start from a clean slate.
    start_recording();
    for (int i = 0; i < 200 && (bare_count == 0 || recorded().empty()); ++i) {
        XTestFakeMotionEvent(flooder, -1, 1 + i % 2, 1, CurrentTime);
        XSync(flooder, False);
        std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(200ms);
    stop_recording();
    start_recording();
    const long bare_before = bare_count.load();
    const double bare_cpu_before = thread_cpu_us(bare_thread);
    const double hook_cpu_before = thread_cpu_us(hook_thread);

    const auto flood_start = steady_clock::now();
    for (int i = 0; i < motions; ++i) {
        XTestFakeMotionEvent(flooder, -1, 10 + i % 1000, 10 + (i / 1000) % 700, CurrentTime);
        if (i % 1000 == 999) XSync(flooder, False);
    }
    XSync(flooder, False);
    const auto flood_end = steady_clock::now();
    XTestFakeButtonEvent(flooder, Button1, True, CurrentTime);
    XTestFakeButtonEvent(flooder, Button1, False, CurrentTime);
    XSync(flooder, False);
    const auto click_sent = steady_clock::now();

    while (!has_click(recorded())) std::this_thread::sleep_for(1ms);
    const auto click_recorded = steady_clock::now();
    while (bare_count.load() - bare_before < motions + 2) std::this_thread::sleep_for(1ms);

    const double bare_us = (thread_cpu_us(bare_thread) - bare_cpu_before) / motions;
    const double hook_us = (thread_cpu_us(hook_thread) - hook_cpu_before) / motions;
    stop_recording();
    const EventList events = recorded();
    long moves_kept = 0;
    for (const Event& event : events) moves_kept += event["type"] == "move";

    std::printf("| figure | value |\n|---|---|\n");
    std::printf("| motions injected | %d in %.2f s |\n", motions,
                duration<double>(flood_end - flood_start).count());
    std::printf("| bare RECORD client CPU | %.3f us/event |\n", bare_us);
    std::printf("| recording hook path CPU | %.3f us/event |\n", hook_us);
    std::printf("| ratio (target <= 1.5) | %.2f |\n", hook_us / bare_us);
    std::printf("| moves kept by thinning | %ld |\n", moves_kept);
    std::printf("| click recorded after flood end (target <= 0.25 s) | %.3f s |\n",
                duration<double>(click_recorded - click_sent).count());

    const double backlog_s = duration<double>(click_recorded - click_sent).count();
    bench::print_result(
        "recording hook CPU per motion event (200,000 XTEST motions)",
        bench::format("%.3f us", hook_us), bench::format("bare RECORD client %.3f us", bare_us),
        bench::format("%.2f", hook_us / bare_us), "<= 1.5", hook_us / bare_us <= 1.5);
    bench::print_result("recording hook backlog: click recorded after the flood",
                        bench::format("%.3f s", backlog_s), "-", "-", "<= 0.25 s",
                        backlog_s <= 0.25);

    XCloseDisplay(flooder);
    bare.stop();
    hook->stop();
    bare_runner.join();
    hook_runner.join();
    return 0;
}
