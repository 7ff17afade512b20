// The screen's pixels under Wine: a window painted with GDI (which Wine draws as an X client
// on its X server) is read back through the screen's device context, and a colour wait on it
// holds a playback's click until the window turns.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/app_state.h"
#include "engine/pixel_source.h"
#include "engine/playback.h"
#include "platform/backend.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

constexpr COLORREF RED = RGB(255, 0, 0);
constexpr COLORREF BLUE = RGB(30, 144, 255);

std::atomic<COLORREF> shown{RED};
std::atomic<int> clicks{0};

LRESULT CALLBACK paint_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT area;
            GetClientRect(window, &area);
            HBRUSH brush = CreateSolidBrush(shown.load());
            FillRect(reinterpret_cast<HDC>(w), &area, brush);
            DeleteObject(brush);
            return 1;
        }
        case WM_LBUTTONDOWN:
            ++clicks;
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// A top-most window of one colour at (100, 100), 200 x 200, on this thread.
class ColorWindow {
  public:
    explicit ColorWindow(COLORREF color) {
        shown = color;
        clicks = 0;
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = paint_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"KestrovaColorWindow";
        RegisterClassW(&window_class);
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"KestrovaColorWindow", L"",
                                  WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        UpdateWindow(window_);
        pump();
    }
    ~ColorWindow() { DestroyWindow(window_); }

    void show(COLORREF color) {
        shown = color;
        RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
        GdiFlush();
    }
    static void pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }

  private:
    HWND window_ = nullptr;
};

// Reads until the screen shows `wanted` (the window system may draw a moment later).
template <typename Condition>
bool eventually_pumping(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ColorWindow::pump();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(Win32PixelReader, OneSampleReadsWhatAWindowPainted) {
    ColorWindow window(BLUE);
    const auto reader = platform::create_pixel_reader();
    std::optional<platform::Rgb> seen;
    EXPECT_TRUE(eventually_pumping(
        [&] {
            return (seen = reader->read(150, 150)) == platform::Rgb{30, 144, 255};
        },
        5s));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->red, 30);
    EXPECT_EQ(seen->green, 144);
    EXPECT_EQ(seen->blue, 255);
    const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    EXPECT_EQ(reader->read(right, 150), std::nullopt);
}

TEST(Win32PixelReader, AColourWaitHoldsTheClickUntilTheWindowTurns) {
    reset_app_state();
    set_playback_wait_function(nullptr);
    set_pixel_reader_factory(nullptr);
    set_pointer_controller_factory([] { return platform::create_pointer_controller(); });
    ColorWindow window(RED);
    const auto reader = platform::create_pixel_reader();
    ASSERT_TRUE(eventually_pumping(
        [&] {
            return reader->read(150, 150) == platform::Rgb{255, 0, 0};
        },
        5s));
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        state.recorded_events = std::make_shared<EventList>(nlohmann::ordered_json::parse(R"([
            {"type":"wait_color","x":150,"y":150,"color":"#1E90FF","tolerance":16,
             "until":"appears","timeout":10,"on_timeout":"stop","timestamp":0},
            {"type":"click_press","x":150,"y":150,"button":"Button.left","timestamp":0.05},
            {"type":"click_release","x":150,"y":150,"button":"Button.left","timestamp":0.1}])")
                                                                .get<EventList>());
    }
    start_playback_thread();
    ASSERT_TRUE(eventually_pumping([] { return get_status()["waiting"].is_object(); }, 5s));
    // The click waits: nothing pressed while the window is red.
    EXPECT_EQ(clicks.load(), 0);
    window.show(BLUE);
    ASSERT_TRUE(eventually_pumping([] { return clicks.load() > 0; }, 5s))
        << "no click after the turn";
    ASSERT_TRUE(eventually_pumping([] { return !get_status()["playing"].get<bool>(); }, 5s));
    ASSERT_TRUE(wait_for_playback_workers(5s));
    reset_app_state();
}

}  // namespace
}  // namespace kestrova
