// The GNOME Wayland backend against a stand-in for the GNOME Shell extension on a private
// session bus: what each operation asks of the extension, and what its signals become.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gnome/gnome_backend.h"
#include "support/dbus_session.h"
#include "support/eventually.h"
#include "support/fake_gnome_shell.h"

namespace kestrova {
namespace {

using platform::KeyStroke;
using platform::MouseButton;

class GnomeBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (before != nullptr) saved_address_ = before;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    }
    void TearDown() override {
        if (saved_address_)
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    testing::DbusSession bus_;
    std::optional<std::string> saved_address_;
};

class GnomeBackendWithShell : public GnomeBackendTest {
  protected:
    void SetUp() override {
        GnomeBackendTest::SetUp();
        shell_.emplace(bus_.address());
    }
    void TearDown() override {
        shell_.reset();
        GnomeBackendTest::TearDown();
    }
    testing::FakeGnomeShell& shell() { return *shell_; }

    std::optional<testing::FakeGnomeShell> shell_;
};

TEST_F(GnomeBackendWithShell, PointerOperationsAskTheExtension) {
    auto pointer = platform::gnome::create_pointer_controller();
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* call;
    };
    const std::vector<Case> cases = {
        {"a move, truncated", [&] { pointer->move_to(10.7, 20.2); }, "MoveTo 10 20"},
        {"a move past the edge", [&] { pointer->move_to(-3.5, 9000); }, "MoveTo -3 9000"},
        {"left press", [&] { pointer->press(MouseButton::left); }, "PressButton 1"},
        {"left release", [&] { pointer->release(MouseButton::left); }, "ReleaseButton 1"},
        {"right press", [&] { pointer->press(MouseButton::right); }, "PressButton 3"},
        {"middle release", [&] { pointer->release(MouseButton::middle); }, "ReleaseButton 2"},
        {"a notch away from the user", [&] { pointer->scroll(0, 1); }, "Scroll 0 -1"},
        {"two notches left", [&] { pointer->scroll(-2, 0); }, "Scroll -2 0"},
        {"a character key", [&] { pointer->press_key("a"); }, "PressKey 0x61"},
        {"its release", [&] { pointer->release_key("a"); }, "ReleaseKey 0x61"},
        {"a named key", [&] { pointer->press_key("SHIFT"); }, "PressKey 0xffe1"},
        {"a function key", [&] { pointer->press_key("F5"); }, "PressKey 0xffc2"},
        {"a keysym name", [&] { pointer->press_key("XF86AudioMute"); }, "PressKey 0x1008ff12"},
        {"a character beyond Latin-1", [&] { pointer->press_key("ж"); }, "PressKey 0x1000436"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = shell().call_count();
        c.act();
        ASSERT_EQ(shell().call_count(), before + 1);
        EXPECT_EQ(shell().calls().back(), c.call);
    }
    // The position read back, clamped by the shell.
    pointer->move_to(5000, 300);
    const platform::ScreenPoint at = pointer->position();
    EXPECT_EQ(at.x, 1279);
    EXPECT_EQ(at.y, 300);
}

TEST_F(GnomeBackendWithShell, KeysTheShellCannotPressOrDoesNotHoldAskNothing) {
    auto pointer = platform::gnome::create_pointer_controller();
    const std::size_t before = shell().call_count();
    pointer->press_key("NoSuchKeyName");
    pointer->press_key("");
    pointer->release_key("b");  // never pressed
    pointer->press_key("c");
    pointer->press_key("c");  // held already
    EXPECT_EQ(shell().calls().size(), before + 1);
    EXPECT_EQ(shell().calls().back(), "PressKey 0x63");
}

TEST_F(GnomeBackendWithShell, ScreenSizeAndPresenceComeFromTheExtension) {
    const auto size = platform::gnome::screen_size();
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 1280);
    EXPECT_EQ(size->height, 720);
    EXPECT_TRUE(platform::gnome::shell_helper_answers(std::chrono::milliseconds(0)));
}

TEST_F(GnomeBackendTest, WithoutTheExtensionNothingAnswers) {
    EXPECT_THROW(platform::gnome::create_pointer_controller(), std::runtime_error);
    EXPECT_FALSE(platform::gnome::screen_size().has_value());
    // No GNOME Shell on this bus either: nothing to wait for.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::gnome::shell_helper_answers(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_THROW(platform::gnome::create_pixel_reader()->read(0, 0), std::runtime_error);
}

TEST_F(GnomeBackendTest, WithoutASessionBusNothingAnswers) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = runtime != nullptr ? runtime : "";
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    EXPECT_THROW(platform::gnome::create_pointer_controller(), std::runtime_error);
    EXPECT_FALSE(platform::gnome::shell_helper_answers(std::chrono::seconds(0)));
    if (runtime != nullptr)
        setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// A hook running on a thread of its own, stopped and joined at the end.
template <typename Hook, typename Callbacks>
class RunningHook {
  public:
    RunningHook(Hook& hook, Callbacks callbacks) : hook_(hook) {
        thread_ = std::thread([this, callbacks] {
            try {
                hook_.run(callbacks);
            } catch (const std::exception& failure) {
                failure_ = failure.what();
            }
        });
    }
    ~RunningHook() {
        hook_.stop();
        thread_.join();
    }
    const std::string& failure() const { return failure_; }

  private:
    Hook& hook_;
    std::thread thread_;
    std::string failure_;
};

struct SeenMouse {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    bool has(const std::string& event) {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

platform::MouseHookCallbacks noting(SeenMouse& seen) {
    return {[&seen](double x, double y) {
                seen.add("move " + std::to_string(int(x)) + " " + std::to_string(int(y)));
            },
            [&seen](double x, double y, MouseButton button, bool pressed) {
                const char* name = button == MouseButton::left     ? "left"
                                   : button == MouseButton::right  ? "right"
                                   : button == MouseButton::middle ? "middle"
                                                                   : "other";
                seen.add(std::string(name) + (pressed ? " down " : " up ") +
                         std::to_string(int(x)) + " " + std::to_string(int(y)));
            },
            {}};
}

TEST_F(GnomeBackendWithShell, MouseHookReportsTheExtensionsMovesAndButtons) {
    auto hook = platform::gnome::create_mouse_hook();
    SeenMouse seen;
    RunningHook running(*hook, noting(seen));
    ASSERT_TRUE(eventually([&] { return shell().called("StartWatching"); }));
    shell().emit("PointerMoved", g_variant_new("(ii)", 5, 6));
    shell().emit("ButtonChanged", g_variant_new("(ubii)", 3u, TRUE, 5, 6));
    shell().emit("ButtonChanged", g_variant_new("(ubii)", 3u, FALSE, 5, 6));
    shell().emit("ButtonChanged", g_variant_new("(ubii)", 2u, TRUE, 7, 8));
    shell().emit("ButtonChanged", g_variant_new("(ubii)", 1u, TRUE, 7, 8));
    // Another signal, or one of the wrong shape, is no input.
    shell().emit("HotkeyPressed", g_variant_new("(s)", "record"));
    shell().emit("PointerMoved", g_variant_new("(s)", "nonsense"));
    ASSERT_TRUE(eventually([&] { return seen.has("left down 7 8"); }));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.events, (std::vector<std::string>{"move 5 6", "right down 5 6", "right up 5 6",
                                                     "middle down 7 8", "left down 7 8"}));
}

TEST_F(GnomeBackendWithShell, MouseHookWatchesAgainWhenTheShellComesBack) {
    auto hook = platform::gnome::create_mouse_hook();
    SeenMouse seen;
    RunningHook running(*hook, noting(seen));
    ASSERT_TRUE(eventually([&] { return shell().called("StartWatching"); }));
    shell().leave_bus();
    const std::size_t left_at = shell().call_count();
    shell().rejoin_bus();
    ASSERT_TRUE(eventually([&] { return shell().called("StartWatching", left_at); }));
    shell().emit("PointerMoved", g_variant_new("(ii)", 40, 50));
    EXPECT_TRUE(eventually([&] { return seen.has("move 40 50"); }));
    EXPECT_EQ(running.failure(), "");
}

TEST_F(GnomeBackendWithShell, StopEndsAHookThatNeverSawTheShellAndOneStoppedBeforeItRan) {
    shell().leave_bus();
    auto hook = platform::gnome::create_mouse_hook();
    SeenMouse seen;
    { RunningHook running(*hook, noting(seen)); }
    auto early = platform::gnome::create_keyboard_hook();
    early->stop();
    early->run(platform::KeyboardHookCallbacks{});
    SUCCEED();
}

TEST_F(GnomeBackendWithShell, DeviceInputWatchCountsWhatTheControllerDidNotSend) {
    auto watch = platform::gnome::create_device_input_watch();
    std::atomic<int> hands{0};
    RunningHook running(*watch, std::function<void()>([&hands] { ++hands; }));
    ASSERT_TRUE(eventually([&] { return shell().called("StartWatching"); }));
    auto pointer = platform::gnome::create_pointer_controller();
    struct Case {
        const char* what;
        std::function<void()> own_input;  // what the controller sends first, if anything
        const char* member;
        GVariant* (*report)();
        bool hand;
    };
    const std::vector<Case> cases = {
        {"its own move", [&] { pointer->move_to(10, 20); }, "PointerMoved",
         [] { return g_variant_new("(ii)", 10, 20); }, false},
        {"a move it did not make",
         {},
         "PointerMoved",
         [] { return g_variant_new("(ii)", 11, 20); },
         true},
        {"its own move, clamped", [&] { pointer->move_to(5000, 300); }, "PointerMoved",
         [] { return g_variant_new("(ii)", 1279, 300); }, false},
        {"its own press", [&] { pointer->press(MouseButton::left); }, "ButtonChanged",
         [] { return g_variant_new("(ubii)", 1u, TRUE, 1279, 300); }, false},
        {"a press of another button",
         {},
         "ButtonChanged",
         [] { return g_variant_new("(ubii)", 3u, TRUE, 1279, 300); },
         true},
        {"its own press seen twice",
         {},
         "ButtonChanged",
         [] { return g_variant_new("(ubii)", 1u, TRUE, 1279, 300); },
         true},
    };
    // After each report a move the controller did not make, always a hand: once the count
    // has reached what the cases so far add up to, the report has been judged. Counts only
    // grow, so a report wrongly taken for a hand overshoots every later total.
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.own_input) c.own_input();
        shell().emit(c.member, c.report());
        shell().emit("PointerMoved", g_variant_new("(ii)", 700, 700));
        expected += (c.hand ? 1 : 0) + 1;
        EXPECT_TRUE(eventually([&] { return hands.load() == expected; })) << hands.load();
    }
}

struct SeenKeys {
    std::mutex mutex;
    std::vector<std::string> strokes;
    bool has_count(std::size_t count) {
        std::lock_guard lock(mutex);
        return strokes.size() >= count;
    }
};

std::string describe(const char* what, const KeyStroke& stroke) {
    return std::string(what) + " named=" + stroke.named_key + " character=" + stroke.character +
           " recorded=" + stroke.recorded_key + " at " + std::to_string(int(stroke.pointer.x)) +
           "," + std::to_string(int(stroke.pointer.y));
}

TEST_F(GnomeBackendWithShell, KeyboardHookGrabsTheHotkeysAndReportsTheirPresses) {
    auto hook = platform::gnome::create_keyboard_hook();
    hook->grab_hotkeys({{"record", "F2"}, {"playback", "A"}, {"mark", "+"}});
    SeenKeys seen;
    platform::KeyboardHookCallbacks callbacks{
        [&seen](const KeyStroke& stroke) {
            std::lock_guard lock(seen.mutex);
            seen.strokes.push_back(describe("press", stroke));
        },
        [&seen](const KeyStroke& stroke) {
            std::lock_guard lock(seen.mutex);
            seen.strokes.push_back(describe("release", stroke));
        }};
    RunningHook running(*hook, callbacks);
    ASSERT_TRUE(
        eventually([&] { return shell().called("GrabHotkeys mark=plus playback=a record=F2"); }));
    auto pointer = platform::gnome::create_pointer_controller();
    pointer->move_to(30, 40);
    shell().emit("HotkeyPressed", g_variant_new("(s)", "record"));
    shell().emit("HotkeyPressed", g_variant_new("(s)", "playback"));
    shell().emit("HotkeyPressed", g_variant_new("(s)", "nosuchhotkey"));
    ASSERT_TRUE(eventually([&] { return seen.has_count(4); }));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.strokes, (std::vector<std::string>{
                                    "press named=F2 character= recorded=F2 at 30,40",
                                    "release named=F2 character= recorded=F2 at 30,40",
                                    "press named= character=a recorded=a at 30,40",
                                    "release named= character=a recorded=a at 30,40",
                                }));
    }

    // A rebinding is grabbed at once; a key the shell refuses is left out, the rest kept.
    shell().refuse_accelerator("Escape");
    hook->grab_hotkeys({{"record", "F6"}, {"playback", "ESCAPE"}, {"mark", "F4"}});
    ASSERT_TRUE(eventually([&] { return shell().called("GrabHotkeys mark=F4 record=F6"); }));
    EXPECT_EQ(shell().calls().back(), "GrabHotkeys mark=F4 record=F6");
}

}  // namespace
}  // namespace kestrova
