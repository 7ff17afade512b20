#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/display.h"

namespace kestrova::platform::x11 {

// One Xlib connection that can never end the process: a lost server marks the connection
// broken (operations then fail and the owner throws), and is reported once per process on
// the error console; protocol errors are reported there too. Both go through the sink set by
// set_error_sink.
class X11Connection {
public:
    // Opens the display named by DISPLAY; throws std::runtime_error when it cannot.
    explicit X11Connection(const char* purpose);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return display_; }
    bool broken() const { return broken_->load(); }
    // Throws with the connection's purpose when the server has gone away.
    void throw_if_broken() const;

private:
    Display* display_ = nullptr;
    std::string purpose_;
    // Shared with the exit handler, which may run while this object is being torn down.
    std::shared_ptr<std::atomic<bool>> broken_;
};

// Puts this program's process-wide Xlib handlers back after a toolkit replaced them (Qt
// installs handlers that end the process from whichever thread sees a lost server).
void reinstall_error_handlers();

// Where the handlers send their lines; null for standard error.
void set_error_sink(DisplayErrorSink sink);

}  // namespace kestrova::platform::x11
