// Colour waits on a real X server (a private Xvfb): a window that turns from red to blue, the
// playback's XTEST clicks and the screen read back through XGetImage.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "control/hotkeys.h"
#include "engine/app_state.h"
#include "engine/pixel_source.h"
#include "engine/playback.h"
#include "engine/recorder.h"
#include "platform/backend.h"
#include "support/captured_console.h"
#include "support/eventually.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "support/x11_color_window.h"
#include "support/xtest_input.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t RED = 0xFF0000;
constexpr std::uint32_t BLUE = 0x1E90FF;

// The system's pointer, noting when the playback pressed a button.
class PressClock final : public platform::PointerController {
  public:
    explicit PressClock(std::unique_ptr<platform::PointerController> pointer)
        : pointer_(std::move(pointer)) {}
    platform::ScreenPoint position() override { return pointer_->position(); }
    void move_to(double x, double y) override { pointer_->move_to(x, y); }
    void press(platform::MouseButton button) override {
        pointer_->press(button);
        std::lock_guard lock(mutex());
        last_press() = Clock::now();
    }
    void release(platform::MouseButton button) override { pointer_->release(button); }

    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::optional<Clock::time_point>& last_press() {
        static std::optional<Clock::time_point> instance;
        return instance;
    }
    static std::optional<Clock::time_point> pressed_at() {
        std::lock_guard lock(mutex());
        return last_press();
    }

  private:
    std::unique_ptr<platform::PointerController> pointer_;
};

class X11ColorWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        {
            std::lock_guard lock(PressClock::mutex());
            PressClock::last_press().reset();
        }
        set_playback_wait_function(nullptr);
        set_pixel_reader_factory(nullptr);
        set_pointer_controller_factory(
            [] { return std::make_unique<PressClock>(platform::create_pointer_controller()); });
        display_ = testing::open_test_display(xvfb_.display_name());
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        stop_playback();
        EXPECT_TRUE(wait_for_playback_workers(15s));
        set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
        for (auto& hook : keyboard_hooks_) hook->stop();
        for (std::thread& thread : threads_) thread.join();
        if (display_ != nullptr) XCloseDisplay(display_);
        reset_app_state();
    }

    static void set_events(const std::string& json) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events =
            std::make_shared<EventList>(nlohmann::ordered_json::parse(json).get<EventList>());
    }

    testing::XvfbServer xvfb_{"1280x720x24"};
    Display* display_ = nullptr;
    std::vector<std::unique_ptr<platform::KeyboardHook>> keyboard_hooks_;
    std::vector<std::thread> threads_;
};

// A wait at (640, 360) and then a left click at (100, 100).
std::string wait_then_click(const std::string& color, const char* until, double timeout,
                            const char* on_timeout) {
    return R"([{"type":"wait_color","x":640,"y":360,"color":")" + color +
           R"(","tolerance":16,"until":")" + until + R"(","timeout":)" + std::to_string(timeout) +
           R"(,"on_timeout":")" + on_timeout + R"(","timestamp":0.0},
              {"type":"click_press","x":100,"y":100,"button":"Button.left","timestamp":0.05},
              {"type":"click_release","x":100,"y":100,"button":"Button.left","timestamp":0.1}])";
}

TEST_F(X11ColorWaitTest, OneSampleReadsTheColourAWindowShows) {
    testing::X11ColorWindow window(xvfb_.display_name(), BLUE);
    const std::unique_ptr<platform::PixelReader> reader = platform::create_pixel_reader();
    EXPECT_EQ(reader->read(640, 360), (platform::Rgb{0x1E, 0x90, 0xFF}));
    EXPECT_EQ(reader->read(1279, 719), (platform::Rgb{0x1E, 0x90, 0xFF}));
    EXPECT_EQ(reader->read(1280, 0), std::nullopt);
    EXPECT_EQ(reader->read(0, -1), std::nullopt);
}

struct TurnCase {
    const char* name;
    const char* color;
    const char* until;
};

class X11ColorWaitTurns : public X11ColorWaitTest,
                          public ::testing::WithParamInterface<TurnCase> {};

// The window turns from red to blue 1.5 s in: the click comes only after that.
TEST_P(X11ColorWaitTurns, TheClickFollowsTheChange) {
    const TurnCase& c = GetParam();
    testing::X11ColorWindow window(xvfb_.display_name(), RED);
    set_events(wait_then_click(c.color, c.until, 10, "stop"));
    window.turn_after(1500ms, BLUE);
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();

    const std::optional<Clock::time_point> changed = window.changed_at();
    const std::optional<Clock::time_point> pressed = PressClock::pressed_at();
    ASSERT_TRUE(changed) << output;
    ASSERT_TRUE(pressed) << "no click: " << output;
    EXPECT_GT(*pressed, *changed);
    EXPECT_EQ(output.find("timed out"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Cases, X11ColorWaitTurns,
                         ::testing::Values(TurnCase{"blue_appears", "#1E90FF", "appears"},
                                           TurnCase{"red_disappears", "#FF0000", "disappears"}),
                         [](const auto& row) { return std::string(row.param.name); });

struct TimeoutCase {
    const char* on_timeout;
    bool clicks;
    const char* line;
};

class X11ColorWaitTimeouts : public X11ColorWaitTest,
                             public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(X11ColorWaitTimeouts, AColourThatNeverComesEndsTheWaitAtItsTimeout) {
    const TimeoutCase& c = GetParam();
    testing::X11ColorWindow window(xvfb_.display_name(), RED);
    set_events(wait_then_click("#00FF00", "appears", 0.5, c.on_timeout));
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();
    EXPECT_NE(output.find(std::string(c.line) + "\n"), std::string::npos) << output;
    EXPECT_EQ(PressClock::pressed_at().has_value(), c.clicks) << output;
    EXPECT_EQ(testing::pointer_buttons(display_) & Button1Mask, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11ColorWaitTimeouts,
    ::testing::Values(TimeoutCase{"stop", false,
                                  "Colour wait timed out after 0.5 s: #00FF00 never appeared at "
                                  "(640, 360) - playback stopped"},
                      TimeoutCase{"continue", true,
                                  "Colour wait timed out after 0.5 s: #00FF00 never appeared at "
                                  "(640, 360) - playing on"}),
    [](const auto& row) { return std::string(row.param.on_timeout); });

TEST_F(X11ColorWaitTest, StopDuringALongWaitEndsItAtOnce) {
    testing::X11ColorWindow window(xvfb_.display_name(), RED);
    set_events(wait_then_click("#1E90FF", "appears", 30, "stop"));
    start_playback_thread();
    ASSERT_TRUE(eventually([] { return get_status()["waiting"].is_object(); }));
    EXPECT_EQ(get_status()["waiting"]["color"], "#1E90FF");
    stop_playback();
    // Far below the 30 s the wait had left; the playback's own bound lives in the benchmark.
    ASSERT_TRUE(wait_for_playback_workers(2s)) << "the stop did not end the wait";
    EXPECT_FALSE(PressClock::pressed_at().has_value());
    EXPECT_EQ(get_status()["waiting"], nullptr);
}

TEST_F(X11ColorWaitTest, TheMarkKeyDuringARecordingStoresTheColourUnderThePointer) {
    testing::X11ColorWindow window(xvfb_.display_name(), BLUE);
    keyboard_hooks_.push_back(platform::create_keyboard_hook());
    platform::KeyboardHook& hook = *keyboard_hooks_.back();
    threads_.emplace_back([&hook] { start_keyboard_listener(hook); });
    testing::xtest_move(display_, 320, 240);

    bool started = false;
    for (int i = 0; i < 10 && !started; ++i) {
        testing::xtest_tap(display_, XK_F2);
        started = eventually([] { return get_status()["recording"].get<bool>(); }, 1s);
    }
    ASSERT_TRUE(started) << "the keyboard hook never delivered F2";
    testing::xtest_tap(display_, XK_F4);
    ASSERT_TRUE(eventually([] { return get_status()["color_waits"] == 1; }));
    testing::xtest_tap(display_, XK_F2);
    ASSERT_TRUE(eventually([] { return !get_status()["recording"].get<bool>(); }));

    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    ASSERT_EQ(state.recorded_events->size(), 1u) << nlohmann::ordered_json(*state.recorded_events);
    nlohmann::ordered_json event = state.recorded_events->front();
    event.erase("timestamp");
    EXPECT_EQ(event.dump(),
              R"({"type":"wait_color","x":320,"y":240,"color":"#1E90FF",)"
              R"("tolerance":16,"until":"appears","timeout":10.0,"on_timeout":"stop"})");
}

}  // namespace
}  // namespace kestrova
