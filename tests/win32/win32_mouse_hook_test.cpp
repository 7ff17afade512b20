// The mouse hook under Wine: injected moves, buttons and wheel notches arrive with
// virtual-desktop coordinates, and the pointer controller's moves, buttons and notches show
// in GetCursorPos and reach the hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/screen.h"
#include "win32_input_helpers.h"

namespace kestrova {
namespace {

using platform::MouseButton;
using testing::Deliveries;

struct MouseDelivery {
    bool button = false;
    int x = 0;
    int y = 0;
    MouseButton which = MouseButton::other;
    bool pressed = false;
    bool notch = false;  // then dx and dy say which way
    int dx = 0;
    int dy = 0;
};

class MouseHookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hook_ = platform::create_mouse_hook();
        runner_ = std::thread([this] {
            platform::MouseHookCallbacks callbacks;
            callbacks.on_move = [this](double x, double y) {
                deliveries_.add({false, static_cast<int>(x), static_cast<int>(y)});
            };
            callbacks.on_button = [this](double x, double y, MouseButton which, bool pressed) {
                deliveries_.add({true, static_cast<int>(x), static_cast<int>(y), which, pressed});
            };
            callbacks.on_scroll = [this](double x, double y, int dx, int dy) {
                MouseDelivery notch;
                notch.x = static_cast<int>(x);
                notch.y = static_cast<int>(y);
                notch.notch = true;
                notch.dx = dx;
                notch.dy = dy;
                deliveries_.add(notch);
            };
            try {
                hook_->run(callbacks);
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        });
        const testing::VirtualDesktop desktop = testing::virtual_desktop();
        // A move to where the pointer already is reports nothing: alternate two points.
        int probe = 0;
        ASSERT_TRUE(testing::wait_for_hook(deliveries_, [desktop, &probe] {
            probe = 1 - probe;
            testing::inject_move_to(desktop.left + 3 + probe, desktop.top + 3 + probe);
        }));
    }

    void TearDown() override {
        hook_->stop();
        runner_.join();
    }

    bool move_arrives_at(int x, int y) {
        return deliveries_.wait_until([x, y](const std::vector<MouseDelivery>& events) {
            for (const MouseDelivery& event : events)
                if (!event.button && !event.notch && event.x == x && event.y == y) return true;
            return false;
        });
    }

    std::vector<MouseDelivery> buttons_once_there_are(std::size_t count) {
        std::vector<MouseDelivery> buttons;
        deliveries_.wait_until([&](const std::vector<MouseDelivery>& events) {
            buttons.clear();
            for (const MouseDelivery& event : events)
                if (event.button) buttons.push_back(event);
            return buttons.size() >= count;
        });
        return buttons;
    }

    // "dx,dy@x,y" of each notch, once there are `count`.
    std::vector<std::string> notches_once_there_are(std::size_t count) {
        std::vector<std::string> notches;
        deliveries_.wait_until([&](const std::vector<MouseDelivery>& events) {
            notches.clear();
            for (const MouseDelivery& event : events)
                if (event.notch)
                    notches.push_back(std::to_string(event.dx) + "," + std::to_string(event.dy) +
                                      "@" + std::to_string(event.x) + "," +
                                      std::to_string(event.y));
            return notches.size() >= count;
        });
        return notches;
    }

    std::unique_ptr<platform::MouseHook> hook_;
    std::thread runner_;
    Deliveries<MouseDelivery> deliveries_;
};

void inject_wheel(DWORD flag, int delta) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    input.mi.mouseData = static_cast<DWORD>(delta);
    SendInput(1, &input, sizeof input);
}

// Each WHEEL_DELTA is one notch; finer steps count once they add up to one.
TEST_F(MouseHookTest, WheelStepsArriveAsWholeNotches) {
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    testing::inject_move_to(desktop.left + 70, desktop.top + 80);
    ASSERT_TRUE(deliveries_.wait_until([](const std::vector<MouseDelivery>& events) {
        return !events.empty() && !events.back().button;
    }));
    const POINT at = testing::cursor_position();
    inject_wheel(MOUSEEVENTF_WHEEL, WHEEL_DELTA);
    inject_wheel(MOUSEEVENTF_WHEEL, -WHEEL_DELTA);
    inject_wheel(MOUSEEVENTF_HWHEEL, -WHEEL_DELTA);
    inject_wheel(MOUSEEVENTF_HWHEEL, WHEEL_DELTA);
    inject_wheel(MOUSEEVENTF_WHEEL, 2 * WHEEL_DELTA);
    inject_wheel(MOUSEEVENTF_WHEEL, -WHEEL_DELTA / 2);
    inject_wheel(MOUSEEVENTF_WHEEL, -WHEEL_DELTA / 4);
    inject_wheel(MOUSEEVENTF_WHEEL, -WHEEL_DELTA / 4);
    const std::string point = "@" + std::to_string(at.x) + "," + std::to_string(at.y);
    const std::vector<std::string> expected = {"0,1" + point, "0,-1" + point, "-1,0" + point,
                                               "1,0" + point, "0,1" + point,  "0,1" + point,
                                               "0,-1" + point};
    EXPECT_EQ(notches_once_there_are(expected.size()), expected);
}

TEST_F(MouseHookTest, ControllerNotchesReachTheHook) {
    auto pointer = platform::create_pointer_controller();
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    pointer->move_to(desktop.left + 33, desktop.top + 44);
    pointer->scroll(0, -1);
    pointer->scroll(1, 0);
    pointer->scroll(0, 1);
    const std::string point =
        "@" + std::to_string(desktop.left + 33) + "," + std::to_string(desktop.top + 44);
    EXPECT_EQ(notches_once_there_are(3),
              (std::vector<std::string>{"0,-1" + point, "1,0" + point, "0,1" + point}));
}

TEST_F(MouseHookTest, InjectedMovesArriveWhereThePointerLands) {
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    const POINT targets[] = {{desktop.left + 10, desktop.top + 20},
                             {desktop.left + desktop.width / 2, desktop.top + desktop.height / 3},
                             {desktop.right() - 1, desktop.bottom() - 1}};
    for (const POINT target : targets) {
        deliveries_.taken();
        testing::inject_move_to(target.x, target.y);
        // Normalised coordinates may land a pixel off; the hook must say where it landed.
        ASSERT_TRUE(deliveries_.wait_until([](const std::vector<MouseDelivery>& events) {
            return !events.empty() && !events.back().button;
        }));
        const POINT landed = testing::cursor_position();
        const MouseDelivery last = deliveries_.taken().back();
        EXPECT_EQ(last.x, landed.x);
        EXPECT_EQ(last.y, landed.y);
        EXPECT_LE(std::abs(landed.x - target.x), 1) << target.x;
        EXPECT_LE(std::abs(landed.y - target.y), 1) << target.y;
    }
}

TEST_F(MouseHookTest, InjectedButtonsArriveInOrderAtThePointer) {
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    testing::inject_move_to(desktop.left + 40, desktop.top + 50);
    ASSERT_TRUE(deliveries_.wait_until([](const std::vector<MouseDelivery>& events) {
        return !events.empty() && !events.back().button;
    }));
    const POINT at = testing::cursor_position();
    testing::inject_mouse_flags(MOUSEEVENTF_LEFTDOWN);
    testing::inject_mouse_flags(MOUSEEVENTF_LEFTUP);
    testing::inject_mouse_flags(MOUSEEVENTF_RIGHTDOWN);
    testing::inject_mouse_flags(MOUSEEVENTF_RIGHTUP);
    testing::inject_mouse_flags(MOUSEEVENTF_MIDDLEDOWN);
    testing::inject_mouse_flags(MOUSEEVENTF_MIDDLEUP);
    const auto buttons = buttons_once_there_are(6);
    ASSERT_EQ(buttons.size(), 6u);
    const std::pair<MouseButton, bool> expected[] = {
        {MouseButton::left, true},   {MouseButton::left, false},  {MouseButton::right, true},
        {MouseButton::right, false}, {MouseButton::middle, true}, {MouseButton::middle, false}};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].which, expected[i].first) << i;
        EXPECT_EQ(buttons[i].pressed, expected[i].second) << i;
        EXPECT_EQ(buttons[i].x, at.x) << i;
        EXPECT_EQ(buttons[i].y, at.y) << i;
    }
}

TEST_F(MouseHookTest, MovesWhileAButtonIsHeldArrive) {
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    testing::inject_mouse_flags(MOUSEEVENTF_LEFTDOWN);
    testing::inject_move_to(desktop.left + 90, desktop.top + 80);
    testing::inject_move_to(desktop.left + 120, desktop.top + 110);
    testing::inject_mouse_flags(MOUSEEVENTF_LEFTUP);
    ASSERT_EQ(buttons_once_there_are(2).size(), 2u);
    std::vector<MouseDelivery> between;
    bool held = false;
    for (const MouseDelivery& event : deliveries_.taken()) {
        if (event.button && event.which == MouseButton::left)
            held = event.pressed;
        else if (!event.button && held)
            between.push_back(event);
    }
    ASSERT_GE(between.size(), 2u);
    EXPECT_LE(std::abs(between.back().x - (desktop.left + 120)), 1);
    EXPECT_LE(std::abs(between.back().y - (desktop.top + 110)), 1);
}

TEST_F(MouseHookTest, ControllerPressAndReleaseReachTheHook) {
    auto pointer = platform::create_pointer_controller();
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    pointer->move_to(desktop.left + 61, desktop.top + 62);
    pointer->press(MouseButton::right);
    pointer->release(MouseButton::right);
    pointer->press(MouseButton::left);
    pointer->release(MouseButton::left);
    pointer->press(MouseButton::middle);
    pointer->release(MouseButton::middle);
    const auto buttons = buttons_once_there_are(6);
    ASSERT_EQ(buttons.size(), 6u);
    const std::pair<MouseButton, bool> expected[] = {
        {MouseButton::right, true}, {MouseButton::right, false}, {MouseButton::left, true},
        {MouseButton::left, false}, {MouseButton::middle, true}, {MouseButton::middle, false}};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].which, expected[i].first) << i;
        EXPECT_EQ(buttons[i].pressed, expected[i].second) << i;
        EXPECT_EQ(buttons[i].x, desktop.left + 61) << i;
        EXPECT_EQ(buttons[i].y, desktop.top + 62) << i;
    }
}

TEST(MouseHook, StopBeforeRunEndsRunAtOnce) {
    auto hook = platform::create_mouse_hook();
    hook->stop();
    hook->run({});
}

struct MoveCase {
    const char* name;
    double x_from_left;
    double y_from_top;
    int expected_x_from_left;
    int expected_y_from_top;
};

void PrintTo(const MoveCase& row, std::ostream* out) {
    *out << row.name;
}

class ControllerMoves : public ::testing::TestWithParam<MoveCase> {};

// A low-level mouse hook keeps Wine from moving the X pointer, so GetCursorPos is the truth.
TEST_P(ControllerMoves, LandOnTheTruncatedPixel) {
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    const MoveCase& row = GetParam();
    const double x = row.x_from_left < 0 ? desktop.right() + 1 + row.x_from_left
                                         : desktop.left + row.x_from_left;
    const double y =
        row.y_from_top < 0 ? desktop.bottom() + 1 + row.y_from_top : desktop.top + row.y_from_top;
    const int expected_x = row.expected_x_from_left < 0
                               ? desktop.right() + 1 + row.expected_x_from_left
                               : desktop.left + row.expected_x_from_left;
    const int expected_y = row.expected_y_from_top < 0
                               ? desktop.bottom() + 1 + row.expected_y_from_top
                               : desktop.top + row.expected_y_from_top;
    auto pointer = platform::create_pointer_controller();
    pointer->move_to(x, y);
    const POINT landed = testing::cursor_position();
    EXPECT_EQ(landed.x, expected_x);
    EXPECT_EQ(landed.y, expected_y);
    const platform::ScreenPoint reported = pointer->position();
    EXPECT_EQ(reported.x, expected_x);
    EXPECT_EQ(reported.y, expected_y);
}

// Negative offsets count from the far (right, bottom) edge: -1 is the last pixel.
INSTANTIATE_TEST_SUITE_P(Table, ControllerMoves,
                         ::testing::Values(MoveCase{"origin", 0, 0, 0, 0},
                                           MoveCase{"inside", 123, 45, 123, 45},
                                           MoveCase{"fractions_truncate", 200.9, 100.99, 200, 100},
                                           MoveCase{"far_corner", -1, -1, -1, -1},
                                           MoveCase{"near_far_corner", -3.5, -2.25, -4, -3}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ScreenSize, ReachesTheVirtualDesktopsFarEdge) {
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    const auto size = platform::screen_size();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, desktop.right() + 1);
    EXPECT_EQ(size->height, desktop.bottom() + 1);
}

// The box a macro's screen is kept as: the whole virtual desktop, with its origin.
TEST(ScreenBox, IsTheVirtualDesktop) {
    const testing::VirtualDesktop desktop = testing::virtual_desktop();
    const auto box = platform::screen_box();
    ASSERT_TRUE(box);
    EXPECT_EQ(*box,
              (platform::ScreenBox{desktop.left, desktop.top, desktop.width, desktop.height}));
}

}  // namespace
}  // namespace kestrova
