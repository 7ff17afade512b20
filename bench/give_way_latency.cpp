// Give-way latency under a private Xvfb: a playback holds the left button in a long gap, and
// another client moves the pointer one pixel through XTEST (a hand, as Xvfb simulates one).
// The figure is the time from that move until the playback has stopped playing. The
// baseline, measured on the same move in the same run, is the time until a bare XInput2
// client sees the move's raw event: what no watch can beat. Target: 100 ms.
//
//   give_way_latency [rounds]      (default 20)
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "platform/backend.h"
#include "result_line.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono;
using namespace kestrova;
using Clock = steady_clock;

constexpr double TARGET_MS = 100;

// A bare XInput2 client: the instant it last saw a raw motion.
class RawMotionClient {
  public:
    explicit RawMotionClient(const std::string& display_name) {
        display_ = XOpenDisplay(display_name.c_str());
        int event = 0, error = 0, major = 2, minor = 2;
        XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error);
        XIQueryVersion(display_, &major, &minor);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XSync(display_, False);
        thread_ = std::thread([this] { read(); });
    }
    ~RawMotionClient() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }
    Clock::time_point last_seen() const { return Clock::time_point(Clock::duration(seen_.load())); }

  private:
    void read() {
        while (!stop_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode_)
                    seen_ = Clock::now().time_since_epoch().count();
            }
            std::this_thread::sleep_for(200us);
        }
    }

    Display* display_ = nullptr;
    int opcode_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> seen_{0};
    std::thread thread_;
};

bool playing() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return state.playing;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    signal(SIGPIPE, SIG_IGN);
    kestrova::testing::XvfbServer xvfb;
    Display* hand = XOpenDisplay(xvfb.display_name().c_str());
    if (hand == nullptr) {
        std::fprintf(stderr, "cannot open the Xvfb display\n");
        return 1;
    }
    RawMotionClient baseline(xvfb.display_name());
    const EventList events = nlohmann::ordered_json::parse(R"([
        {"type":"move","x":100,"y":100,"timestamp":0},
        {"type":"click_press","x":100,"y":100,"button":"Button.left","timestamp":0.05},
        {"type":"click_release","x":100,"y":100,"button":"Button.left","timestamp":60}])");

    std::vector<double> watch_ms, raw_ms;
    for (int round = 0; round < rounds; ++round) {
        reset_app_state();
        {
            AppState& state = app_state();
            std::lock_guard lock(state.mutex);
            state.recorded_events = std::make_shared<EventList>(events);
        }
        XTestFakeMotionEvent(hand, -1, 0, 0, CurrentTime);
        XSync(hand, False);
        start_playback_thread();
        // Well into the gap: the watch is surely running.
        std::this_thread::sleep_for(500ms);
        const Clock::time_point moved = Clock::now();
        XTestFakeMotionEvent(hand, -1, 101 + round % 2, 100, CurrentTime);
        XSync(hand, False);
        while (playing() && Clock::now() - moved < 5s) std::this_thread::sleep_for(100us);
        const Clock::time_point stopped = Clock::now();
        std::this_thread::sleep_for(50ms);  // the raw event has long arrived
        if (!wait_for_playback_workers(10s)) {
            std::fprintf(stderr, "the playback did not end\n");
            return 1;
        }
        watch_ms.push_back(duration<double, std::milli>(stopped - moved).count());
        raw_ms.push_back(duration<double, std::milli>(baseline.last_seen() - moved).count());
        std::printf("round %d: gave way after %.2f ms, raw event after %.2f ms\n", round + 1,
                    watch_ms.back(), raw_ms.back());
    }
    XCloseDisplay(hand);

    const double figure = median(watch_ms);
    const double base = median(raw_ms);
    bench::print_result("give-way latency (median of " + std::to_string(rounds) + ")",
                        bench::format("%.2f ms", figure), bench::format("%.2f ms raw event", base),
                        base > 0 ? bench::format("%.1f", figure / base) : "-",
                        bench::format("<= %.0f ms", TARGET_MS), figure <= TARGET_MS);
    return figure <= TARGET_MS ? 0 : 1;
}
