#pragma once

// A window over the whole screen that shows one colour, on a connection of its own: the
// "program whose window the macro waits for". It can turn to another colour after a delay,
// as a slow program's window would, and notes when the change reached the server.
// Include this header last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kestrova::testing {

class X11ColorWindow {
  public:
    using Clock = std::chrono::steady_clock;

    // Opens the display, maps the window in `rgb` (0xRRGGBB) and waits until it is shown.
    X11ColorWindow(const std::string& display_name, std::uint32_t rgb);
    ~X11ColorWindow();
    X11ColorWindow(const X11ColorWindow&) = delete;
    X11ColorWindow& operator=(const X11ColorWindow&) = delete;

    // Shows `rgb` at once; returns when the server has drawn it.
    void show(std::uint32_t rgb);
    // Shows `rgb` once `delay` has passed, from a thread of its own.
    void turn_after(std::chrono::milliseconds delay, std::uint32_t rgb);
    // When the last colour change reached the server; nullopt before any.
    std::optional<Clock::time_point> changed_at();

  private:
    std::mutex mutex_;  // the connection is used by the test's thread and the turning one
    Display* display_ = nullptr;
    Window window_ = 0;
    std::thread turner_;
    std::optional<Clock::time_point> changed_at_;
};

}  // namespace kestrova::testing
