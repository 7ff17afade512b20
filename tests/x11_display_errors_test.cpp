// The X11 error handlers run on whichever thread met the error, the playback worker among
// them: with the program's sink they hand their line to the console queue and return at once,
// even while the console takes no output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "engine/console.h"
#include "platform/display.h"
#include "platform/x11/x11_connection.h"
#include "support/xvfb_server.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Standard error turned into a pipe that is full and that nobody reads, as a console that
// stopped taking output (Ctrl-S in a terminal); put back by the destructor.
class StalledStandardError {
  public:
    StalledStandardError() {
        std::fflush(stderr);
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0) return;
        read_end_ = ends[0];
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, '.');
        while (write(ends[1], filler.data(), filler.size()) > 0) {
        }
        fcntl(ends[1], F_SETFL, 0);
        saved_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
    }
    ~StalledStandardError() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
        if (read_end_ >= 0) close(read_end_);
    }
    StalledStandardError(const StalledStandardError&) = delete;
    StalledStandardError& operator=(const StalledStandardError&) = delete;

    bool stalled() const { return read_end_ >= 0 && saved_ >= 0; }

    // Lets the console go on and reads what it writes until `text` came or `timeout` passed.
    std::string read_until(const std::string& text, std::chrono::milliseconds timeout) {
        std::string written;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[4096];
        while (written.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd readable{read_end_, POLLIN, 0};
            if (poll(&readable, 1, 50) <= 0) continue;
            const ssize_t count = read(read_end_, buffer, sizeof buffer);
            if (count <= 0) break;
            written.append(buffer, static_cast<std::size_t>(count));
        }
        return written;
    }

  private:
    int read_end_ = -1;
    int saved_ = -1;
};

struct SinkReset {
    ~SinkReset() { platform::set_display_error_sink(nullptr); }
};

TEST(X11DisplayErrors, GoThroughTheConsoleQueueAndNeverWaitForTheConsole) {
    testing::XvfbServer xvfb;
    ASSERT_TRUE(flush_console_lines(10s));
    platform::set_display_error_sink(error_line);  // as the program's start-up does
    SinkReset reset;
    StalledStandardError console;
    ASSERT_TRUE(console.stalled());

    std::promise<void> handled;
    std::thread meets_an_error([&handled] {
        platform::x11::X11Connection connection("test");
        XMapWindow(connection.display(), static_cast<Window>(0x1ffffffe));  // no such window
        XSync(connection.display(), False);
        handled.set_value();
    });
    const bool returned = handled.get_future().wait_for(10s) == std::future_status::ready;
    const std::string written = console.read_until("X protocol error: BadWindow", 10s);
    meets_an_error.join();

    EXPECT_TRUE(returned) << "the thread that met the error waited for the console";
    EXPECT_NE(written.find("X protocol error: BadWindow"), std::string::npos)
        << "the line never reached the console: " << written.substr(written.find_last_of('.') + 1);
}

}  // namespace
}  // namespace kestrova
