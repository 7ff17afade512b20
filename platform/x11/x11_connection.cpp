#include "x11_connection.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// Last: Xlib's macros clash with other headers.
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>

namespace kestrova::platform::x11 {
namespace {

std::atomic<DisplayErrorSink> error_sink{nullptr};

// Called inside Xlib, on the thread that met the error: nothing may be thrown from here.
void report(const std::string& line) noexcept {
    try {
        if (const DisplayErrorSink sink = error_sink.load()) {
            sink(line);
            return;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    } catch (...) {
    }
}

int on_io_error(Display* display) {
    // Every connection of the program notices the loss on its own; the user hears of it once.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        report(std::string("X connection to ") + DisplayString(display) + " lost");
    return 0;
}

void on_io_error_exit(Display*, void* user_data) {
    // Returning here instead of calling exit() keeps the process alive; the connection's
    // owner sees the flag and stops using it.
    static_cast<std::atomic<bool>*>(user_data)->store(true);
}

int on_protocol_error(Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    report(std::string("X protocol error: ") + text + " (request " +
           std::to_string(event->request_code) + "." + std::to_string(event->minor_code) + ")");
    return 0;
}

void install_process_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetIOErrorHandler(on_io_error);
        XSetErrorHandler(on_protocol_error);
    });
}

// libXtst keeps one process-wide record per extension and creates it, unlocked, on the first
// XTEST or RECORD call of the process; hooks and the pointer starting on two threads at once
// would each create one and lose the other. Creating both here, once, before those threads
// use them, avoids that.
void prepare_extension_records(Display* display) {
    static std::once_flag once;
    std::call_once(once, [display] {
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
        XRecordQueryVersion(display, &major, &minor);
    });
}

}  // namespace

void set_error_sink(DisplayErrorSink sink) {
    error_sink.store(sink);
}

void reinstall_error_handlers() {
    install_process_handlers();
    XSetIOErrorHandler(on_io_error);
    XSetErrorHandler(on_protocol_error);
}

X11Connection::X11Connection(const char* purpose)
    : purpose_(purpose), broken_(std::make_shared<std::atomic<bool>>(false)) {
    install_process_handlers();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        const char* name = std::getenv("DISPLAY");
        throw std::runtime_error(std::string("cannot open X display \"") + (name ? name : "") +
                                 "\" for the " + purpose_);
    }
    XSetIOErrorExitHandler(display_, on_io_error_exit, broken_.get());
    prepare_extension_records(display_);
}

X11Connection::~X11Connection() {
    if (display_ == nullptr) return;
    if (!broken()) {
        XCloseDisplay(display_);
        return;
    }
    // A broken connection is left open, since closing it would run Xlib's I/O paths again;
    // its flag must then outlive this object because Xlib still points at it.
    static std::mutex kept_mutex;
    // Never destroyed: other threads may still add to it while the process exits.
    static auto* kept_flags = new std::vector<std::shared_ptr<std::atomic<bool>>>;
    std::lock_guard lock(kept_mutex);
    kept_flags->push_back(broken_);
}

void X11Connection::throw_if_broken() const {
    if (broken()) throw std::runtime_error("X connection for the " + purpose_ + " was lost");
}

}  // namespace kestrova::platform::x11
