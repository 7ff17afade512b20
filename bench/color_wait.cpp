// Colour waits under a private 1920 x 1080 Xvfb.
//  1. One sample: the program's screen reader (an XGetImage of 1 x 1 on the root window)
//     against a whole-screen XGetImage, the way a screen-search tool would look.
//  2. The click after a colour change: a window turns from red to blue while a playback waits
//     for the blue; the time from the change reaching the server to the playback's press,
//     median of 20, against a bare loop that reads the pixel without pause and presses at
//     once (alternating, same server).
//  3. Stop during a wait: from the stop request to the worker's end, median of 20.
//
//   bench_color_wait
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/app_state.h"
#include "engine/playback.h"
#include "platform/backend.h"
#include "result_line.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include "support/x11_color_window.h"

namespace {

using namespace std::chrono;
using namespace kestrova;
using Clock = steady_clock;

constexpr std::uint32_t RED = 0xFF0000;
constexpr std::uint32_t BLUE = 0x1E90FF;
constexpr int RUNS = 20;
constexpr int SAMPLES = 2000;
constexpr int WHOLE_SCREENS = 20;

double median_ms(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Condition>
bool eventually(Condition condition, milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// ---- one sample --------------------------------------------------------------------------

void one_sample() {
    testing::X11ColorWindow window(std::getenv("DISPLAY"), BLUE);
    const std::unique_ptr<platform::PixelReader> reader = platform::create_pixel_reader();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, 1919), y(0, 1079);
    const auto start = Clock::now();
    for (int i = 0; i < SAMPLES; ++i) reader->read(x(random), y(random));
    const double sample_ms = duration<double, std::milli>(Clock::now() - start).count() / SAMPLES;

    Display* display = XOpenDisplay(nullptr);
    const Window root = DefaultRootWindow(display);
    const auto whole_start = Clock::now();
    for (int i = 0; i < WHOLE_SCREENS; ++i) {
        XImage* image = XGetImage(display, root, 0, 0, 1920, 1080, AllPlanes, ZPixmap);
        if (image != nullptr) XDestroyImage(image);
    }
    const double whole_ms =
        duration<double, std::milli>(Clock::now() - whole_start).count() / WHOLE_SCREENS;
    XCloseDisplay(display);
    bench::print_result("Colour wait: one sample (1920x1080)", bench::format("%.3f ms", sample_ms),
                        bench::format("%.2f ms whole-screen XGetImage", whole_ms),
                        bench::format("%.4f", sample_ms / whole_ms), "<= 1 ms", sample_ms <= 1.0);
}

// ---- the click after the change -------------------------------------------------------------

// The system's pointer, noting when the playback pressed a button.
class PressClock final : public platform::PointerController {
  public:
    explicit PressClock(std::unique_ptr<platform::PointerController> pointer)
        : pointer_(std::move(pointer)) {}
    platform::ScreenPoint position() override { return pointer_->position(); }
    void move_to(double x, double y) override { pointer_->move_to(x, y); }
    void press(platform::MouseButton button) override {
        pointer_->press(button);
        std::lock_guard lock(mutex);
        pressed_at = Clock::now();
    }
    void release(platform::MouseButton button) override { pointer_->release(button); }

    static inline std::mutex mutex;
    static inline std::optional<Clock::time_point> pressed_at;

  private:
    std::unique_ptr<platform::PointerController> pointer_;
};

void set_events(const std::string& json) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    state.recorded_events =
        std::make_shared<EventList>(nlohmann::ordered_json::parse(json).get<EventList>());
}

bool waiting() {
    return get_status()["waiting"].is_object();
}

// The playback's press after the window turns blue; nullopt when it never came.
std::optional<double> playback_latency_ms(testing::X11ColorWindow& window) {
    window.show(RED);
    {
        std::lock_guard lock(PressClock::mutex);
        PressClock::pressed_at.reset();
    }
    set_events(R"([{"type":"wait_color","x":960,"y":540,"color":"#1E90FF","tolerance":16,
                    "until":"appears","timeout":10,"on_timeout":"stop","timestamp":0},
                   {"type":"click_press","x":960,"y":540,"button":"Button.left","timestamp":0},
                   {"type":"click_release","x":960,"y":540,"button":"Button.left","timestamp":0}])");
    start_playback_thread();
    if (!eventually(waiting, 5s)) return std::nullopt;
    // Somewhere within the wait's check interval, as a real window would change.
    std::this_thread::sleep_for(microseconds(std::random_device()() % 20000));
    window.show(BLUE);
    const Clock::time_point changed = *window.changed_at();
    wait_for_playback_workers(15s);
    std::lock_guard lock(PressClock::mutex);
    if (!PressClock::pressed_at) return std::nullopt;
    return duration<double, std::milli>(*PressClock::pressed_at - changed).count();
}

// A bare loop on a connection of its own: reads the pixel without pause, presses at once.
double bare_loop_latency_ms(testing::X11ColorWindow& window) {
    window.show(RED);
    Display* display = XOpenDisplay(nullptr);
    const Window root = DefaultRootWindow(display);
    std::optional<Clock::time_point> pressed;
    std::thread looker([&] {
        for (;;) {
            XImage* image = XGetImage(display, root, 960, 540, 1, 1, AllPlanes, ZPixmap);
            const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
            if (image) XDestroyImage(image);
            if ((pixel & 0xFFFFFF) == BLUE) break;
        }
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        pressed = Clock::now();
    });
    std::this_thread::sleep_for(microseconds(std::random_device()() % 20000));
    window.show(BLUE);
    const Clock::time_point changed = *window.changed_at();
    looker.join();
    XCloseDisplay(display);
    return duration<double, std::milli>(*pressed - changed).count();
}

void click_after_change() {
    testing::X11ColorWindow window(std::getenv("DISPLAY"), RED);
    set_pointer_controller_factory(
        [] { return std::make_unique<PressClock>(platform::create_pointer_controller()); });
    std::vector<double> playback, bare;
    int missed = 0;
    for (int run = 0; run < RUNS; ++run) {
        if (const std::optional<double> latency = playback_latency_ms(window))
            playback.push_back(*latency);
        else
            ++missed;
        bare.push_back(bare_loop_latency_ms(window));
    }
    const double figure = playback.empty() ? 1e9 : median_ms(playback);
    const double baseline = median_ms(bare);
    bench::print_result("Colour wait: click after the change (median of 20)",
                        bench::format("%.1f ms", figure) +
                            (missed > 0 ? " (" + std::to_string(missed) + " missed)" : ""),
                        bench::format("%.2f ms busy-reading loop", baseline),
                        bench::format("%.1f", figure / baseline), "<= 100 ms",
                        missed == 0 && figure <= 100);
}

// ---- stop during a wait ---------------------------------------------------------------------

void stop_during_wait() {
    testing::X11ColorWindow window(std::getenv("DISPLAY"), RED);
    std::vector<double> stops;
    for (int run = 0; run < RUNS; ++run) {
        set_events(R"([{"type":"wait_color","x":960,"y":540,"color":"#1E90FF","tolerance":16,
                        "until":"appears","timeout":30,"on_timeout":"stop","timestamp":0}])");
        start_playback_thread();
        if (!eventually(waiting, 5s)) continue;
        std::this_thread::sleep_for(microseconds(std::random_device()() % 20000));
        const auto start = Clock::now();
        stop_playback();
        wait_for_playback_workers(15s);
        stops.push_back(duration<double, std::milli>(Clock::now() - start).count());
    }
    const double figure = stops.size() == RUNS ? median_ms(stops) : 1e9;
    bench::print_result("Colour wait: Stop during a 30 s wait (median of 20)",
                        bench::format("%.2f ms", figure), "-", "-", "<= 20 ms", figure <= 20);
}

}  // namespace

int main() {
    testing::XvfbServer xvfb("1920x1080x24");
    one_sample();
    click_after_change();
    stop_during_wait();
    return 0;
}
