#include "x11_color_window.h"

#include <stdexcept>

namespace kestrova::testing {
namespace {

unsigned long pixel_of(Display* display, std::uint32_t rgb) {
    XColor color{};
    color.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    color.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    color.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    color.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &color))
        throw std::runtime_error("cannot allocate a colour");
    return color.pixel;
}

}  // namespace

X11ColorWindow::X11ColorWindow(const std::string& display_name, std::uint32_t rgb) {
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open " + display_name);
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel_of(display_, rgb);
    attributes.override_redirect = True;
    window_ =
        XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                      DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
    XMapRaised(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != Expose);
    XSync(display_, False);
}

X11ColorWindow::~X11ColorWindow() {
    if (turner_.joinable()) turner_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void X11ColorWindow::show(std::uint32_t rgb) {
    std::lock_guard lock(mutex_);
    XSetWindowBackground(display_, window_, pixel_of(display_, rgb));
    XClearWindow(display_, window_);
    XSync(display_, False);
    changed_at_ = Clock::now();
}

void X11ColorWindow::turn_after(std::chrono::milliseconds delay, std::uint32_t rgb) {
    if (turner_.joinable()) turner_.join();
    turner_ = std::thread([this, delay, rgb] {
        std::this_thread::sleep_for(delay);
        show(rgb);
    });
}

std::optional<X11ColorWindow::Clock::time_point> X11ColorWindow::changed_at() {
    std::lock_guard lock(mutex_);
    return changed_at_;
}

}  // namespace kestrova::testing
