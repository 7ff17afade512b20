// Playback and hotkeys on a real X server (a private Xvfb): XTEST moves the real pointer,
// RECORD sees the clicks, and real key presses reach the hotkeys.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "control/hotkeys.h"
#include "control/key_text.h"
#include "engine/app_state.h"
#include "engine/playback.h"
#include "engine/recorder.h"
#include "platform/backend.h"
#include "support/captured_console.h"
#include "support/eventually.h"
#include "support/recording_clock.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros (None, Bool, KeyPress) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "support/x11_input_window.h"
#include "support/xtest_input.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::MouseButton;

class X11PlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        set_playback_wait_function(nullptr);
        set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
        display_ = testing::open_test_display(xvfb_.display_name());
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(wait_for_playback_workers(15s));
        for (auto& hook : mouse_hooks_) hook->stop();
        for (auto& hook : keyboard_hooks_) hook->stop();
        for (std::thread& thread : threads_) thread.join();
        if (display_ != nullptr) XCloseDisplay(display_);
        reset_app_state();
    }

    std::pair<int, int> pointer() { return testing::pointer_position(display_); }
    void inject_motion(int x, int y) { testing::xtest_move(display_, x, y); }
    void inject_key(KeySym keysym, bool pressed) { testing::xtest_key(display_, keysym, pressed); }
    void tap_key(KeySym keysym) {
        inject_key(keysym, true);
        inject_key(keysym, false);
    }
    static void set_events(const char* json) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events =
            std::make_shared<EventList>(nlohmann::ordered_json::parse(json).get<EventList>());
    }
    static bool recording() { return get_status()["recording"]; }
    static EventList events() {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        return *state.recorded_events;
    }
    template <typename Change>
    static void change_preferences(Change change) {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        change(state.preferences);
    }
    // Starts a recording through the real record key, once the keyboard hook is live.
    void start_recording_with_f2() {
        bool started = false;
        for (int i = 0; i < 10 && !started; ++i) {
            tap_key(XK_F2);
            started = eventually(recording, 1s);
        }
        ASSERT_TRUE(started) << "the keyboard hook never delivered F2";
    }
    // Types text as a user does: Shift held for the characters on a key's second level.
    void type_text(const std::string& text) {
        for (const char c : text) {
            const KeySym keysym = c == '\n' ? XK_Return : static_cast<KeySym>(c);
            const KeyCode keycode = XKeysymToKeycode(display_, keysym);
            ASSERT_NE(keycode, 0) << c;
            const bool shifted = XkbKeycodeToKeysym(display_, keycode, 0, 0) != keysym;
            if (shifted) inject_key(XK_Shift_L, true);
            tap_key(keysym);
            if (shifted) inject_key(XK_Shift_L, false);
        }
    }
    static bool playing() { return get_status()["playing"]; }

    void run_mouse_hook(platform::MouseHookCallbacks callbacks) {
        mouse_hooks_.push_back(platform::create_mouse_hook());
        platform::MouseHook& hook = *mouse_hooks_.back();
        threads_.emplace_back([&hook, callbacks] {
            try {
                hook.run(callbacks);
            } catch (...) {
            }
        });
    }
    void run_keyboard_hook(std::function<void(platform::KeyboardHook&)> body) {
        keyboard_hooks_.push_back(platform::create_keyboard_hook());
        platform::KeyboardHook& hook = *keyboard_hooks_.back();
        threads_.emplace_back([&hook, body] { body(hook); });
    }

    testing::XvfbServer xvfb_;
    Display* display_ = nullptr;
    std::vector<std::unique_ptr<platform::MouseHook>> mouse_hooks_;
    std::vector<std::unique_ptr<platform::KeyboardHook>> keyboard_hooks_;
    std::vector<std::thread> threads_;
};

TEST_F(X11PlaybackTest, ReplayLeavesThePointerWhereTheMacroEndsAndClicksWhereItSays) {
    std::mutex mutex;
    bool moved = false;
    std::vector<std::string> buttons;
    run_mouse_hook({[&](double, double) {
                        std::lock_guard lock(mutex);
                        moved = true;
                    },
                    [&](double x, double y, MouseButton button, bool pressed) {
                        std::lock_guard lock(mutex);
                        buttons.push_back(std::string(pressed ? "press " : "release ") +
                                          (button == MouseButton::left ? "left " : "right ") +
                                          std::to_string(int(x)) + "," + std::to_string(int(y)));
                    },
                    {}});
    ASSERT_TRUE(eventually([&] {
        inject_motion(700, 700);
        inject_motion(701, 700);
        std::lock_guard lock(mutex);
        return moved;
    }));

    set_events(R"([{"type":"move","x":100,"y":100,"timestamp":0},
                   {"type":"move","x":400,"y":300,"timestamp":0.05},
                   {"type":"click_press","x":400,"y":300,"button":"Button.left","timestamp":0.1},
                   {"type":"click_release","x":400,"y":300,"button":"Button.left","timestamp":0.15},
                   {"type":"move","x":600,"y":500,"timestamp":0.2},
                   {"type":"click_press","x":600,"y":500,"button":"Button.right","timestamp":0.25},
                   {"type":"click_release","x":600,"y":500,"button":"Button.right","timestamp":0.3},
                   {"type":"move","x":50,"y":60,"timestamp":0.35}])");
    play_macro();

    EXPECT_EQ(pointer(), std::make_pair(50, 60));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return buttons.size() >= 4;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(buttons, (std::vector<std::string>{"press left 400,300", "release left 400,300",
                                                 "press right 600,500", "release right 600,500"}));
}

TEST_F(X11PlaybackTest, RealF2AndF3KeyPressesRecordPlayAndStop) {
    run_keyboard_hook([](platform::KeyboardHook& hook) { start_keyboard_listener(hook); });
    run_mouse_hook({on_move, on_click, {}});

    // The hook starts asynchronously: tap F2 until a press arrives and starts a recording.
    bool started = false;
    for (int i = 0; i < 10 && !started; ++i) {
        tap_key(XK_F2);
        started = eventually(recording, 1s);
    }
    ASSERT_TRUE(started) << "the keyboard hook never delivered F2";
    int nudge = 0;
    ASSERT_TRUE(eventually([&] {
        inject_motion(150 + ++nudge % 2, 150);
        std::this_thread::sleep_for(60ms);
        return get_status()["event_count"].get<int>() > 0;
    })) << "the mouse hook never delivered motion";
    for (const int xy : {200, 300}) {
        const int recorded = get_status()["event_count"].get<int>();
        testing::wait_past_last_recorded_event();
        inject_motion(xy, xy);
        ASSERT_TRUE(eventually([&] { return get_status()["event_count"].get<int>() > recorded; }));
    }
    tap_key(XK_F2);
    ASSERT_TRUE(eventually([] { return !recording(); }));

    inject_motion(10, 10);
    tap_key(XK_F3);
    ASSERT_TRUE(eventually([&] { return pointer() == std::make_pair(300, 300); }));
    ASSERT_TRUE(wait_for_playback_workers(10s));
    EXPECT_FALSE(playing());

    set_events(R"([{"type":"move","x":500,"y":500,"timestamp":0},
                   {"type":"move","x":700,"y":700,"timestamp":1.5}])");
    tap_key(XK_F3);
    ASSERT_TRUE(eventually([&] { return pointer() == std::make_pair(500, 500); }));
    EXPECT_TRUE(playing());
    std::this_thread::sleep_for(100ms);  // into the 1.5 s gap
    tap_key(XK_F3);
    ASSERT_TRUE(eventually([] { return !playing(); }));
    ASSERT_TRUE(wait_for_playback_workers(10s));
    EXPECT_EQ(pointer(), std::make_pair(500, 500)) << "a stopped playback moved on";
}

struct TypedCase {
    const char* name;
    const char* text;
};

class X11TypedText : public X11PlaybackTest, public ::testing::WithParamInterface<TypedCase> {};

// Real key presses are recorded without the hotkeys that start and stop the recording, and
// their replay types the same text into another program's window.
TEST_P(X11TypedText, RecordedFromRealKeysAndReplayedIntoAWindow) {
    const std::string text = GetParam().text;
    change_preferences([](Preferences& p) { p.record_keys = true; });
    run_keyboard_hook([](platform::KeyboardHook& hook) { start_keyboard_listener(hook); });
    start_recording_with_f2();
    type_text(text);
    tap_key(XK_F2);
    ASSERT_TRUE(eventually([] { return !recording(); }));

    const EventList recorded = events();
    int held = 0;
    for (const Event& event : recorded) {
        SCOPED_TRACE(event.dump());
        const std::string key = event.value("key", "");
        EXPECT_NE(key, "F2");
        EXPECT_EQ(key, key.size() == 1 ? std::string(1, std::tolower(key[0])) : key);
        held += event["type"] == "key_press" ? 1 : -1;
        EXPECT_GE(held, 0);
    }
    EXPECT_EQ(held, 0);
    ASSERT_FALSE(recorded.empty());

    testing::X11InputWindow window(xvfb_.display_name());
    play_macro();
    EXPECT_TRUE(eventually([&] {
        window.read_pending();
        return window.text().size() >= text.size();
    }));
    EXPECT_EQ(window.text(), text);
}

INSTANTIATE_TEST_SUITE_P(Table, X11TypedText,
                         ::testing::Values(TypedCase{"lower_case", "hello"},
                                           TypedCase{"upper_case_through_shift", "Hello WORLD"},
                                           TypedCase{"digits_and_punctuation", "a1-b2=c3;[x]/.,"},
                                           TypedCase{"shifted_punctuation", "42! (ok?) #1"},
                                           TypedCase{"return", "one\ntwo\n"}),
                         [](const auto& row) { return std::string(row.param.name); });

// With Num Lock on the keypad types digits and operators: they are recorded as what they
// typed, and the replay types the same text, "+" and "*" (on the Shift level of the main
// keys "=" and "8") included.
TEST_F(X11PlaybackTest, KeypadTypedWithNumLockOnIsRecordedAndReplayedAsWhatItTyped) {
    change_preferences([](Preferences& p) { p.record_keys = true; });
    run_keyboard_hook([](platform::KeyboardHook& hook) { start_keyboard_listener(hook); });
    tap_key(XK_Num_Lock);
    XkbStateRec state{};
    ASSERT_EQ(XkbGetState(display_, XkbUseCoreKbd, &state), Success);
    ASSERT_NE(state.locked_mods & XkbKeysymToModifiers(display_, XK_Num_Lock), 0u);
    start_recording_with_f2();
    for (const KeySym keysym : {XK_KP_1, XK_KP_Add, XK_KP_2, XK_KP_Multiply, XK_KP_5})
        tap_key(keysym);
    tap_key(XK_F2);
    ASSERT_TRUE(eventually([] { return !recording(); }));

    std::vector<std::string> pressed;
    for (const Event& event : events())
        if (event["type"] == "key_press") pressed.push_back(event["key"].get<std::string>());
    EXPECT_EQ(pressed, (std::vector<std::string>{"1", "+", "2", "*", "5"}));

    testing::X11InputWindow window(xvfb_.display_name());
    play_macro();
    EXPECT_TRUE(eventually([&] {
        window.read_pending();
        return window.text().size() >= 5;
    }));
    EXPECT_EQ(window.text(), "1+2*5");
}

// Wheel notches and middle clicks, recorded from real input and replayed: another
// program's window sees the same buttons at the same points.
TEST_F(X11PlaybackTest, WheelNotchesAndMiddleClicksAreRecordedAndReplayed) {
    change_preferences([](Preferences& p) {
        p.record_wheel = true;
        p.record_middle_button = true;
    });
    run_mouse_hook({on_move, on_click, on_scroll});
    start_recording();
    int nudge = 0;
    ASSERT_TRUE(eventually([&] {
        inject_motion(150 + ++nudge % 2, 150);
        std::this_thread::sleep_for(60ms);
        return !events().empty();
    })) << "the mouse hook never delivered motion";
    inject_motion(200, 300);
    auto click = [&](unsigned int button) {
        testing::xtest_button(display_, button, true);
        testing::xtest_button(display_, button, false);
    };
    click(4);  // a notch up
    click(5);  // down
    inject_motion(400, 300);
    click(6);  // left
    click(7);  // right
    click(Button2);
    std::vector<std::string> kept;
    ASSERT_TRUE(eventually([&] {
        kept.clear();
        for (Event event : events()) {
            if (event["type"] == "move") continue;
            event.erase("timestamp");
            kept.push_back(event.dump());
        }
        return kept.size() >= 6;
    })) << kept.size();
    stop_recording();
    EXPECT_EQ(kept, (std::vector<std::string>{
                        R"({"type":"scroll","x":200,"y":300,"dx":0,"dy":1})",
                        R"({"type":"scroll","x":200,"y":300,"dx":0,"dy":-1})",
                        R"({"type":"scroll","x":400,"y":300,"dx":-1,"dy":0})",
                        R"({"type":"scroll","x":400,"y":300,"dx":1,"dy":0})",
                        R"({"type":"click_press","x":400,"y":300,"button":"Button.middle"})",
                        R"({"type":"click_release","x":400,"y":300,"button":"Button.middle"})"}));

    testing::X11InputWindow window(xvfb_.display_name());
    inject_motion(10, 10);
    play_macro();
    std::vector<std::string> seen;
    EXPECT_TRUE(eventually([&] {
        window.read_pending();
        seen.clear();
        for (const auto& press : window.buttons())
            seen.push_back(std::to_string(press.button) + "@" + std::to_string(press.x) + "," +
                           std::to_string(press.y));
        return seen.size() >= 5;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"4@200,300", "5@200,300", "6@400,300", "7@400,300",
                                              "2@400,300"}));
}

// How the playback is made to let go of its keys: a stop (its worker releases them), or
// the program's exit (which releases them through a pointer controller of its own while the
// worker still runs).
enum class LetGo { stop, exit };

class X11HeldKeysLetGo : public X11PlaybackTest, public ::testing::WithParamInterface<LetGo> {};

// A stop or the exit while the playback holds keys (one of them bound for the press to a
// spare key code, as no key of the map gives it) leaves every key up and the key map as it was.
TEST_P(X11HeldKeysLetGo, LeavesNoKeyDownAndTheMapAsItWas) {
    const KeySym zhe = 0x1000436;  // "ж": on no key of the test server's map
    ASSERT_EQ(XKeysymToKeycode(display_, zhe), 0);
    set_events(R"([{"type":"key_press","x":0,"y":0,"key":"SHIFT","timestamp":0},
                   {"type":"key_press","x":0,"y":0,"key":"ж","timestamp":0},
                   {"type":"key_release","x":0,"y":0,"key":"ж","timestamp":30},
                   {"type":"key_release","x":0,"y":0,"key":"SHIFT","timestamp":30}])");
    auto keys_down = [&] {
        char keys[32];
        XQueryKeymap(display_, keys);
        int down = 0;
        for (char byte : keys) down += __builtin_popcount(static_cast<unsigned char>(byte));
        return down;
    };
    ASSERT_EQ(keys_down(), 0);
    start_playback_thread();
    ASSERT_TRUE(eventually([&] { return keys_down() == 2; })) << keys_down();
    if (GetParam() == LetGo::stop) {
        stop_playback();
        ASSERT_TRUE(wait_for_playback_workers(10s));
    } else {
        release_held_buttons();
    }
    EXPECT_EQ(keys_down(), 0);
    int min_keycode = 0, max_keycode = 0, per_keycode = 0;
    XDisplayKeycodes(display_, &min_keycode, &max_keycode);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_keycode),
                                      max_keycode - min_keycode + 1, &per_keycode);
    ASSERT_NE(map, nullptr);
    int bound = 0;
    for (int i = 0; i < (max_keycode - min_keycode + 1) * per_keycode; ++i) bound += map[i] == zhe;
    XFree(map);
    EXPECT_EQ(bound, 0) << "the spare key code still gives the character";
    stop_playback();
}

INSTANTIATE_TEST_SUITE_P(Table, X11HeldKeysLetGo, ::testing::Values(LetGo::stop, LetGo::exit),
                         [](const auto& row) { return row.param == LetGo::stop ? "stop" : "exit"; });

// A macro that holds the key now bound to playback (a rebind, a file from another machine)
// plays through: the playback's own keys are never the hotkey.
TEST_F(X11PlaybackTest, AMacroPressingThePlaybackKeyPlaysThrough) {
    run_keyboard_hook([](platform::KeyboardHook& hook) { start_keyboard_listener(hook); });
    run_mouse_hook({on_move, on_click, {}});
    start_recording_with_f2();  // the hook is live once F2 arrives
    tap_key(XK_F2);
    ASSERT_TRUE(eventually([] { return !recording(); }));
    set_events(R"([{"type":"key_press","x":0,"y":0,"key":"F3","timestamp":0},
                   {"type":"key_release","x":0,"y":0,"key":"F3","timestamp":0.02},
                   {"type":"move","x":300,"y":300,"timestamp":0.3},
                   {"type":"key_press","x":300,"y":300,"key":"F3","timestamp":0.35},
                   {"type":"move","x":400,"y":400,"timestamp":0.6},
                   {"type":"key_release","x":400,"y":400,"key":"F3","timestamp":0.9},
                   {"type":"move","x":500,"y":500,"timestamp":1.2}])");
    inject_motion(10, 10);
    capture_console_stdout();
    tap_key(XK_F3);
    ASSERT_TRUE(eventually([] { return playing(); }));
    ASSERT_TRUE(wait_for_playback_workers(15s));
    const std::string output = captured_console_stdout();
    EXPECT_EQ(pointer(), std::make_pair(500, 500)) << "the playback did not play through";
    EXPECT_EQ(output.find("F3 pressed - stopping playback"), std::string::npos) << output;
    const auto starts = [&] {
        size_t count = 0;
        for (size_t at = output.find("F3 pressed - starting playback"); at != std::string::npos;
             at = output.find("F3 pressed - starting playback", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(starts(), 1u) << output;
}

TEST_F(X11PlaybackTest, RealKeysGiveTheirKeyTexts) {
    std::mutex mutex;
    std::vector<std::string> texts;
    run_keyboard_hook([&](platform::KeyboardHook& hook) {
        try {
            hook.run([&](const platform::KeyStroke& stroke) {
                std::lock_guard lock(mutex);
                texts.push_back(key_text(stroke).value_or("<none>"));
            });
        } catch (...) {
        }
    });
    auto count = [&] {
        std::lock_guard lock(mutex);
        return texts.size();
    };
    ASSERT_TRUE(eventually([&] {
        tap_key(XK_Escape);
        return count() > 0;
    }));
    ASSERT_TRUE(eventually([&] {
        const size_t before = count();
        std::this_thread::sleep_for(50ms);
        return count() == before;
    }));
    {
        std::lock_guard lock(mutex);
        texts.clear();
    }

    tap_key(XK_F5);
    tap_key(XK_a);
    inject_key(XK_Shift_L, true);
    tap_key(XK_a);
    tap_key(XK_1);
    inject_key(XK_Shift_L, false);
    for (KeySym keysym : {XK_space, XK_Return, XK_KP_Enter, XK_Next, XK_Control_R, XK_F12})
        tap_key(keysym);

    const std::vector<std::string> expected = {"F5",    "A",     "SHIFT",     "A",    "!",  "SPACE",
                                               "ENTER", "ENTER", "PAGE_DOWN", "CTRL", "F12"};
    ASSERT_TRUE(eventually([&] { return count() >= expected.size(); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(texts, expected);
}

// Another keyboard or a new layout changes the key map; every client is told.
TEST_F(X11PlaybackTest, HooksFollowAKeyMapChange) {
    std::mutex mutex;
    int moves = 0;
    std::vector<std::string> texts;
    run_mouse_hook({[&](double, double) {
                        std::lock_guard lock(mutex);
                        ++moves;
                    },
                    {},
                    {}});
    run_keyboard_hook([&](platform::KeyboardHook& hook) {
        try {
            hook.run([&](const platform::KeyStroke& stroke) {
                std::lock_guard lock(mutex);
                texts.push_back(key_text(stroke).value_or("<none>"));
            });
        } catch (...) {
        }
    });
    int nudge = 0;
    auto moves_seen = [&] {
        std::lock_guard lock(mutex);
        return moves;
    };
    auto texts_seen = [&] {
        std::lock_guard lock(mutex);
        return texts;
    };
    ASSERT_TRUE(eventually([&] {
        inject_motion(300 + ++nudge % 2, 300);
        return moves_seen() > 0;
    }));
    ASSERT_TRUE(eventually([&] {
        tap_key(XK_F2);
        std::this_thread::sleep_for(20ms);
        return !texts_seen().empty();
    }));

    // The F2 key now gives F7.
    KeyCode f2 = XKeysymToKeycode(display_, XK_F2);
    KeySym f7 = XK_F7;
    XChangeKeyboardMapping(display_, f2, 1, &f7, 1);
    XSync(display_, False);
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(mutex);
        texts.clear();
    }
    const int moves_before = moves_seen();
    inject_motion(400, 400);
    XTestFakeKeyEvent(display_, f2, True, CurrentTime);
    XTestFakeKeyEvent(display_, f2, False, CurrentTime);
    XSync(display_, False);
    EXPECT_TRUE(eventually([&] { return moves_seen() > moves_before; }))
        << "the mouse hook stopped delivering after the key map changed";
    ASSERT_TRUE(eventually([&] { return !texts_seen().empty(); }))
        << "the keyboard hook stopped delivering after the key map changed";
    EXPECT_EQ(texts_seen(), std::vector<std::string>{"F7"});
}

TEST_F(X11PlaybackTest, EveryKeysymNameInTheKeyTableExists) {
    for (const NamedKey& key : named_keys())
        EXPECT_NE(XStringToKeysym(key.x11_keysym), static_cast<KeySym>(NoSymbol)) << key.x11_keysym;
}

TEST_F(X11PlaybackTest, VanishedServerEndsThePlaybackNotTheProcess) {
    // As in the program: a write to a closed socket must not kill the process.
    signal(SIGPIPE, SIG_IGN);
    set_events(R"([{"type":"move","x":100,"y":100,"timestamp":0},
                   {"type":"move","x":900,"y":700,"timestamp":0.01}])");
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.loop_enabled = true;
    }
    inject_motion(0, 0);
    capture_console_stdout();
    start_playback_thread();
    // Only once the worker drives the pointer: its connection is then open (Xlib ends the
    // process itself when the server vanishes while a connection is being opened).
    ASSERT_TRUE(eventually([&] { return pointer().first >= 100; }));
    XCloseDisplay(display_);
    display_ = nullptr;
    xvfb_.kill_now();
    ASSERT_TRUE(wait_for_playback_workers(10s));
    const std::string output = captured_console_stdout();
    EXPECT_FALSE(playing());
    EXPECT_NE(output.find("❌ Playback stopped: "), std::string::npos) << output;
    EXPECT_NE(output.find("Macro playback finished."), std::string::npos) << output;
}

// ---- giving way to the user -------------------------------------------------------------

constexpr const char* GAVE_WAY_LINE = "Playback stopped: the pointer was moved by someone else";

// A press at 100,100, a 3 s gap holding the button, then a move and the release.
constexpr const char* HELD_DRAG = R"([
    {"type":"move","x":100,"y":100,"timestamp":0},
    {"type":"click_press","x":100,"y":100,"button":"Button.left","timestamp":0.05},
    {"type":"move","x":600,"y":400,"timestamp":3.0},
    {"type":"click_release","x":600,"y":400,"button":"Button.left","timestamp":3.1}])";

// How another client's hand arrives: an XTEST jump, or a slow hand moving one pixel at a
// time (XTEST is how a device's input is simulated under Xvfb).
struct HandCase {
    const char* name;
    bool slow;
};

class X11GivingWay : public X11PlaybackTest, public ::testing::WithParamInterface<HandCase> {};

// A hand moves the pointer while the playback holds the left button: the playback ends,
// lets the button go and leaves the pointer where the hand put it.
TEST_P(X11GivingWay, AHandDuringAHeldPressEndsThePlayback) {
    set_events(HELD_DRAG);
    inject_motion(0, 0);
    capture_console_stdout();
    start_playback_thread();
    ASSERT_TRUE(eventually([&] { return testing::pointer_buttons(display_) & Button1Mask; }));

    int steps = 0;
    const auto moved_at = std::chrono::steady_clock::now();
    // The watch may still be starting: the hand moves on until the playback gives way.
    ASSERT_TRUE(eventually(
        [&] {
            ++steps;
            if (GetParam().slow) {
                XTestFakeRelativeMotionEvent(display_, 1, 0, CurrentTime);
                XSync(display_, False);
            } else {
                inject_motion(900 + steps % 2, 700);
            }
            return !playing();
        },
        2s))
        << "the playback did not give way";
    const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - moved_at);
    const std::pair<int, int> left_at = pointer();
    ASSERT_TRUE(wait_for_playback_workers(5s));
    const std::string output = captured_console_stdout();
    RecordProperty("give_way_latency_us", static_cast<int>(latency.count()));
    std::cout << "gave way " << latency.count() / 1000.0 << " ms after the first move\n";
    EXPECT_EQ(testing::pointer_buttons(display_), 0u) << "a button is still held";
    EXPECT_EQ(pointer(), left_at) << "the playback moved the pointer after giving way";
    EXPECT_NE(output.find(GAVE_WAY_LINE), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Table, X11GivingWay,
                         ::testing::Values(HandCase{"xtest_jump", false},
                                           HandCase{"slow_hand_one_pixel_at_a_time", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A program that warps the pointer (a game re-centring it, a window manager following the
// focus) is no hand: the playback plays on, and its next move puts the pointer back.
TEST_F(X11PlaybackTest, AnotherClientsWarpIsNoHand) {
    set_events(HELD_DRAG);
    inject_motion(0, 0);
    capture_console_stdout();
    start_playback_thread();
    ASSERT_TRUE(eventually([&] { return testing::pointer_buttons(display_) & Button1Mask; }));
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, 900, 700);
    XSync(display_, False);
    ASSERT_TRUE(wait_for_playback_workers(15s));
    const std::string output = captured_console_stdout();
    EXPECT_EQ(pointer(), std::make_pair(600, 400)) << "the playback did not play on";
    EXPECT_EQ(testing::pointer_buttons(display_), 0u);
    EXPECT_EQ(output.find(GAVE_WAY_LINE), std::string::npos) << output;
}

TEST_F(X11PlaybackTest, WithGivingWayOffAnotherClientsMoveChangesNothing) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.preferences.give_way = false;
    }
    set_events(HELD_DRAG);
    inject_motion(0, 0);
    capture_console_stdout();
    start_playback_thread();
    ASSERT_TRUE(eventually([&] { return testing::pointer_buttons(display_) & Button1Mask; }));
    inject_motion(900, 700);
    ASSERT_TRUE(wait_for_playback_workers(15s));
    const std::string output = captured_console_stdout();
    EXPECT_EQ(pointer(), std::make_pair(600, 400)) << "the playback did not play on";
    EXPECT_EQ(testing::pointer_buttons(display_), 0u);
    EXPECT_EQ(output.find(GAVE_WAY_LINE), std::string::npos) << output;
}

// The server clamps the playback's overshoots and fidgets at the screen's edges and corners;
// those are still the playback's own moves.
TEST_F(X11PlaybackTest, OvershootAndFidgetsAtTheScreensEdgesNeverGiveWay) {
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.settings.overshoot_intensity = 100;
        state.settings.overshoot_frequency = 100;
        state.settings.random_movement_intensity = 100;
        state.settings.jitter_intensity = 100;
        state.settings.speed_variance_percent = 100;
        state.settings.click_offset_percent = 100;
        state.settings.playback_speed_percent = 300;
    }
    set_events(R"([{"type":"move","x":0,"y":0,"timestamp":0},
                   {"type":"move","x":1279,"y":0,"timestamp":0.05},
                   {"type":"click_press","x":1279,"y":1023,"button":"Button.left","timestamp":0.1},
                   {"type":"click_release","x":1279,"y":1023,"button":"Button.left","timestamp":0.12},
                   {"type":"move","x":-40,"y":1100,"timestamp":0.15},
                   {"type":"move","x":640,"y":0,"timestamp":0.2},
                   {"type":"move","x":1400,"y":-30,"timestamp":0.25},
                   {"type":"move","x":0,"y":1023,"timestamp":0.3}])");
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.loop_enabled = true;
        state.preferences.repeat_times = 5;
    }
    inject_motion(640, 512);
    capture_console_stdout();
    play_macro();
    const std::string output = captured_console_stdout();
    EXPECT_EQ(output.find(GAVE_WAY_LINE), std::string::npos) << output;
    EXPECT_NE(output.find("Loop iteration: 5\n"), std::string::npos) << output;
    EXPECT_EQ(pointer(), std::make_pair(0, 1023));
}

// ---- repeating -----------------------------------------------------------------------------

TEST_F(X11PlaybackTest, ALoopThatRepeatsThreeTimesPlaysThreeRunsAndStops) {
    set_events(R"([{"type":"move","x":100,"y":100,"timestamp":0},
                   {"type":"move","x":300,"y":200,"timestamp":0.05}])");
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.loop_enabled = true;
        state.preferences.repeat_times = 3;
    }
    capture_console_stdout();
    start_playback_thread();
    ASSERT_TRUE(eventually([] { return get_status()["loop_count"].get<int>() > 0; }));
    int highest_loop_count = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const nlohmann::ordered_json status = get_status();
            highest_loop_count = std::max(highest_loop_count, status["loop_count"].get<int>());
            return !status["playing"].get<bool>();
        },
        15s))
        << "the loop did not stop by itself";
    ASSERT_TRUE(wait_for_playback_workers(5s));
    const std::string output = captured_console_stdout();
    EXPECT_EQ(highest_loop_count, 3);
    EXPECT_NE(output.find("Loop iteration: 3\nMacro playback finished.\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("Loop iteration: 4"), std::string::npos) << output;
    EXPECT_EQ(pointer(), std::make_pair(300, 200));
}

// ---- the screen it was recorded on ------------------------------------------------------

struct ScaledPointCase {
    const char* events;
    bool scale;
    std::pair<int, int> lands_on;
};

// A macro recorded on a 1920 x 1080 screen, played on a 1280 x 720 one.
TEST(X11ScreenScaling, AMacroFromALargerScreenLandsOnTheScaledPoints) {
    testing::XvfbServer xvfb("1280x720x24");
    Display* display = testing::open_test_display(xvfb.display_name());
    ASSERT_NE(display, nullptr);
    reset_app_state();
    set_playback_wait_function(nullptr);
    set_pointer_controller_factory([] { return platform::create_pointer_controller(); });

    const ScaledPointCase cases[] = {
        {R"([{"type":"move","x":960,"y":540,"timestamp":0}])", true, {640, 360}},
        {R"([{"type":"move","x":1919,"y":1079,"timestamp":0}])", true, {1279, 719}},
        {R"([{"type":"move","x":300,"y":900,"timestamp":0}])", true, {200, 600}},
        {R"([{"type":"click_press","x":1500,"y":300,"button":"Button.left","timestamp":0},
             {"type":"click_release","x":1500,"y":300,"button":"Button.left","timestamp":0.01}])",
         true,
         {1000, 200}},
        {R"([{"type":"move","x":1000,"y":600,"timestamp":0}])", false, {1000, 600}},
    };
    for (const ScaledPointCase& c : cases) {
        {
            AppState& state = app_state();
            std::lock_guard lock(state.mutex);
            state.recorded_events = std::make_shared<EventList>(
                nlohmann::ordered_json::parse(c.events).get<EventList>());
            state.recorded_screen = platform::ScreenBox{0, 0, 1920, 1080};
            state.preferences.scale_to_screen = c.scale;
        }
        testing::xtest_move(display, 5, 5);
        play_macro();
        EXPECT_EQ(testing::pointer_position(display), c.lands_on) << c.events;
    }
    EXPECT_EQ(get_status()["current_screen"],
              nlohmann::ordered_json::parse(R"({"width":1280,"height":720})"));
    EXPECT_TRUE(wait_for_playback_workers(15s));
    XCloseDisplay(display);
    reset_app_state();
}

}  // namespace
}  // namespace kestrova
