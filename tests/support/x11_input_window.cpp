#include "x11_input_window.h"

#include <X11/Xutil.h>

#include <stdexcept>

namespace kestrova::testing {

X11InputWindow::X11InputWindow(const std::string& display_name) {
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open " + display_name);
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0,
                                  DisplayWidth(display_, screen), DisplayHeight(display_, screen),
                                  0, BlackPixel(display_, screen), WhitePixel(display_, screen));
    XSelectInput(display_, window_, KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
}

X11InputWindow::~X11InputWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void X11InputWindow::read_pending() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress) {
            char typed[16];
            KeySym keysym = NoSymbol;
            const int length = XLookupString(&event.xkey, typed, sizeof typed, &keysym, nullptr);
            for (int i = 0; i < length; ++i) text_ += typed[i] == '\r' ? '\n' : typed[i];
        } else if (event.type == ButtonPress) {
            buttons_.push_back({event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root});
        }
    }
}

}  // namespace kestrova::testing
