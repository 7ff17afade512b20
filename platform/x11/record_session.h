#pragma once

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <functional>

namespace kestrova::platform::x11 {

// A RECORD client for one range of core device events (for example ButtonPress through
// MotionNotify), on a control and a data connection of its own. run() reads the data
// connection on the calling thread; stop() wakes it from any thread.
class RecordSession {
public:
    RecordSession(unsigned char first_event, unsigned char last_event);
    ~RecordSession();
    RecordSession(const RecordSession&) = delete;
    RecordSession& operator=(const RecordSession&) = delete;

    // Calls on_event for every recorded event until stop() or until the display goes away
    // (which the connection reports); throws std::runtime_error when the display or the
    // RECORD extension is unavailable.
    // Exceptions from on_event are swallowed: one bad event never ends the hook.
    void run(const std::function<void(const xEvent&)>& on_event);
    void stop();

private:
    unsigned char first_event_;
    unsigned char last_event_;
    int wake_fd_ = -1;
    std::atomic<bool> stop_requested_{false};
};

}  // namespace kestrova::platform::x11
