#pragma once

#include <sys/types.h>

#include <string>

namespace kestrova::testing {

// A private X server for one test: started with -displayfd so it never collides with a
// display number in use, killed when the object goes. Sets DISPLAY while it lives.
class XvfbServer {
public:
    // `screen` as Xvfb takes it: width x height x depth.
    explicit XvfbServer(const std::string& screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display_name() const { return display_; }
    // Ends the server at once, as a crashing or closed session would.
    void kill_now();
    // Stops the server without closing anything, as a hung server would: a client that
    // waits for its answer waits for ever. Only a kill (or the destructor) ends it then.
    void stop_answering();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string previous_display_;
    bool had_display_ = false;
};

}  // namespace kestrova::testing
