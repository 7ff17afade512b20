// Real input under a private Xvfb: XTEST-injected motion and clicks reach the recorder
// through the RECORD hook, and a vanishing server ends only the hook's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/app_state.h"
#include "engine/recorder.h"
#include "platform/backend.h"
#include "support/recording_clock.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros (None, Bool, KeyPress) would clash with the headers above.
#include <X11/Xlib.h>
#include "support/xtest_input.h"
#include <X11/extensions/XTest.h>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

class X11RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_app_state();
        display_ = testing::open_test_display(xvfb_.display_name());
        ASSERT_NE(display_, nullptr);
        hook_ = platform::create_mouse_hook();
        listener_ = std::async(std::launch::async, [this] { start_mouse_listener(*hook_); });
        wait_until_hook_records();
    }
    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (hook_) hook_->stop();
        if (listener_.valid()) listener_.wait();
        reset_app_state();
    }

    void inject_motion(int x, int y) { testing::xtest_move(display_, x, y); }
    void inject_button(unsigned int button, bool pressed) {
        testing::xtest_button(display_, button, pressed);
    }
    static EventList events() {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        return *state.recorded_events;
    }
    static bool wait_for_event_count(size_t count) {
        for (int i = 0; i < 300 && events().size() < count; ++i) std::this_thread::sleep_for(10ms);
        return events().size() >= count;
    }
    // The hook starts asynchronously: nudge the pointer until a recording sees it.
    void wait_until_hook_records() {
        start_recording();
        for (int i = 0; i < 100 && events().empty(); ++i) {
            inject_motion(1 + i % 2, 1);
            std::this_thread::sleep_for(60ms);
        }
        ASSERT_FALSE(events().empty()) << "the RECORD hook never delivered motion";
        stop_recording();
    }

    testing::XvfbServer xvfb_;
    Display* display_ = nullptr;
    std::unique_ptr<platform::MouseHook> hook_;
    std::future<void> listener_;
};

TEST_F(X11RecorderTest, RecordsRealMotionAndClicksWithRootCoordinates) {
    start_recording();
    inject_motion(100, 200);
    ASSERT_TRUE(wait_for_event_count(1));
    testing::wait_past_last_recorded_event();
    inject_motion(300, 400);
    inject_button(Button1, true);
    inject_button(Button1, false);
    inject_button(Button2, true);  // middle: ignored
    inject_button(Button2, false);
    inject_button(Button3, true);
    inject_button(Button3, false);
    ASSERT_TRUE(wait_for_event_count(6));
    // A seventh event (the middle button's) would have come before the right button's.
    stop_recording();

    const EventList recorded = events();
    ASSERT_EQ(recorded.size(), 6u);
    const char* expected[][2] = {{"move", "100,200"},         {"move", "300,400"},
                                 {"click_press", "300,400"},  {"click_release", "300,400"},
                                 {"click_press", "300,400"},  {"click_release", "300,400"}};
    double previous_timestamp = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(recorded[i]["type"], expected[i][0]) << i;
        EXPECT_EQ(recorded[i]["x"].dump() + "," + recorded[i]["y"].dump(), expected[i][1]) << i;
        EXPECT_GE(recorded[i]["timestamp"].get<double>(), previous_timestamp);
        previous_timestamp = recorded[i]["timestamp"].get<double>();
    }
    EXPECT_EQ(recorded[2]["button"], "Button.left");
    EXPECT_EQ(recorded[5]["button"], "Button.right");
}

// What the thinning rule guarantees however the moves are delivered: no two kept moves
// closer than 50 ms by the recorder's clock, and a flood keeps far fewer than it sends.
TEST_F(X11RecorderTest, MotionFloodIsThinnedToOneSamplePerFiftyMilliseconds) {
    start_recording();
    int injected = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (events().size() < 5 && std::chrono::steady_clock::now() < deadline) {
        inject_motion(10 + injected % 500, 10);
        ++injected;
        std::this_thread::sleep_for(2ms);
    }
    stop_recording();
    const EventList recorded = events();
    ASSERT_GE(recorded.size(), 5u) << "the hook delivered too little of " << injected << " moves";
    EXPECT_LT(recorded.size() * 2, static_cast<size_t>(injected))
        << recorded.size() << " of " << injected << " moves kept";
    for (size_t i = 1; i < recorded.size(); ++i)
        EXPECT_GT(recorded[i]["timestamp"].get<double>() - recorded[i - 1]["timestamp"].get<double>(),
                  0.05);
}

TEST_F(X11RecorderTest, VanishedServerEndsOnlyTheHookThread) {
    XCloseDisplay(display_);
    display_ = nullptr;
    xvfb_.kill_now();
    ASSERT_EQ(listener_.wait_for(10s), std::future_status::ready);
    // Still here, and the state still works.
    start_recording();
    EXPECT_TRUE(get_status()["recording"]);
    stop_recording();
}

}  // namespace
}  // namespace kestrova
